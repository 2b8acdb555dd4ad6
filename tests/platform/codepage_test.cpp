// ANSI conversions. Natively they run against our Windows-1252; in the Windows run against the
// platform's own conversion, whose thread and system code page the test environment pins to 1252.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#if defined(_WIN32)
#include <windows.h>

#include "platform/common/windows1252.h"
#endif

namespace {

using trelm::WideString;
namespace codepage = trelm::codepage;

// The characters of bytes 0x80-0x9F. Unassigned bytes keep their own value.
constexpr std::uint16_t kExpectedHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::uint16_t ExpectedCharacterOf(unsigned byte) {
  return byte >= 0x80 && byte <= 0x9F ? kExpectedHigh[byte - 0x80]
                                      : static_cast<std::uint16_t>(byte);
}

class CodePageTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    ASSERT_EQ(GetACP(), 1252u) << "the Windows run needs the ANSI code page 1252 (LC_ALL=C.UTF-8)";
#endif
  }
};

TEST_F(CodePageTest, EveryByteConvertsAndComesBack) {
  for (unsigned byte = 0; byte <= 0xFF; ++byte) {
    const std::string narrow(1, static_cast<char>(byte));
    const WideString wide = codepage::ThreadAnsiToWide(narrow);
    ASSERT_EQ(wide.size(), 1u) << "byte " << byte;
    EXPECT_EQ(static_cast<std::uint16_t>(wide[0]), ExpectedCharacterOf(byte)) << "byte " << byte;
    EXPECT_EQ(codepage::WideToThreadAnsi(wide), narrow) << "byte " << byte;
    // A cell of a single-byte code page holds its character in the first byte.
    EXPECT_EQ(static_cast<std::uint16_t>(
                  codepage::SystemAnsiCellToWide(static_cast<unsigned char>(byte), 0x41)),
              ExpectedCharacterOf(byte))
        << "cell byte " << byte;
  }
}

TEST_F(CodePageTest, CharactersOutsideTheCodePage) {
  struct Case {
    std::uint16_t unit;
    unsigned char expected;
  };
  const Case cases[] = {
      {0x0100, 'A'},                  // A with macron: best fit
      {0x0107, 'c'},                  // c with acute
      {0x0110, 0xD0},                 // D with stroke: best fit to ETH
      {0x0191, 0x83},                 // F with hook: best fit to the code page's f with hook
      {0x0393, 'G'},                  // Greek Gamma
      {0x0394, '?'},                  // Greek Delta: no look-alike
      {0x2010, '-'},                  // hyphen
      {0x2013, 0x96},                 // en dash: a character of the code page
      {0x221E, '8'},                  // infinity
      {0x2500, '-'},                  // box drawing
      {0x3000, ' '},                  // ideographic space
      {0xFF21, 'A'},                  // fullwidth A
      {0x0080, '?'},                  // C1 controls that the code page does not carry
      {0x0082, '?'},  {0x4E00, '?'},  // CJK
      {0xFFFD, '?'},  {0xD800, '?'},  // lone surrogates
      {0xDFFF, '?'},  {0x003F, '?'},  // '?' itself
  };
  for (const Case& c : cases) {
    const WideString wide(1, static_cast<OLECHAR>(c.unit));
    EXPECT_EQ(codepage::WideToThreadAnsi(wide), std::string(1, static_cast<char>(c.expected)))
        << "unit " << std::hex << c.unit;
  }
  // Each half of a surrogate pair is converted on its own.
  const OLECHAR pair[] = {static_cast<OLECHAR>(0xD83D), static_cast<OLECHAR>(0xDE00)};
  EXPECT_EQ(codepage::WideToThreadAnsi(trelm::WideStringView(pair, 2)), "??");
}

TEST_F(CodePageTest, LengthsAreExplicitAndNulsStay) {
  const std::string narrow("a\0\x80z", 4);
  const OLECHAR wideText[] = {'a', 0, static_cast<OLECHAR>(0x20AC), 'z'};
  const WideString wide(wideText, 4);
  EXPECT_EQ(codepage::ThreadAnsiToWide(narrow), wide);
  EXPECT_EQ(codepage::WideToThreadAnsi(wide), narrow);
  EXPECT_EQ(codepage::ThreadAnsiToWide(std::string_view(narrow.data(), 1)), WideString(1, 'a'));
  EXPECT_EQ(codepage::ThreadAnsiToWide(std::string_view()), WideString());
  EXPECT_EQ(codepage::WideToThreadAnsi(trelm::WideStringView()), std::string());
  EXPECT_EQ(codepage::ThreadAnsiToWide(std::string(300, '\0')), WideString(300, 0));
}

TEST_F(CodePageTest, CellsEndAtAZeroFirstByte) {
  EXPECT_EQ(codepage::SystemAnsiCellToWide(0x00, 0x41), OLECHAR{0});
  EXPECT_EQ(codepage::SystemAnsiCellToWide(0x00, 0x00), OLECHAR{0});
  EXPECT_EQ(codepage::SystemAnsiCellToWide(0x41, 0x00), static_cast<OLECHAR>('A'));
  EXPECT_EQ(codepage::SystemAnsiCellToWide(0x9F, 0xFF), static_cast<OLECHAR>(0x0178));
}

#if defined(_WIN32)
// Our Windows-1252, which the Linux build converts with, against the platform's conversion for
// every byte and every UTF-16 code unit.
TEST_F(CodePageTest, OurWindows1252MatchesThePlatformEverywhere) {
  namespace cp1252 = trelm::codepage::windows1252;
  for (unsigned byte = 0; byte <= 0xFF; ++byte) {
    const std::string narrow(1, static_cast<char>(byte));
    EXPECT_EQ(WideString(1, cp1252::ToWide(static_cast<unsigned char>(byte))),
              codepage::ThreadAnsiToWide(narrow))
        << "byte " << byte;
  }
  int mismatches = 0;
  for (unsigned unit = 0; unit <= 0xFFFF && mismatches < 20; ++unit) {
    const WCHAR w = static_cast<WCHAR>(unit);
    char out[4] = {0};
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(1252, 0, &w, 1, out, sizeof out, nullptr, &usedDefault);
    ASSERT_EQ(n, 1) << "unit " << std::hex << unit;
    const bool same = static_cast<unsigned char>(out[0]) == cp1252::FromWide(w) &&
                      (usedDefault != FALSE) == cp1252::UsesDefault(w);
    if (!same) ++mismatches;
    EXPECT_TRUE(same) << "unit " << std::hex << unit << ": platform "
                      << static_cast<unsigned>(static_cast<unsigned char>(out[0])) << " default "
                      << usedDefault << ", ours " << static_cast<unsigned>(cp1252::FromWide(w));
  }
}
#endif

}  // namespace
