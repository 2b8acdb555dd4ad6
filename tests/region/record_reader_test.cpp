// The checked record reader: exact reads, strings, skips, and their failure codes.
#include "region/record_reader.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/region/builders.h"
#include "tests/support/memory_stream.h"

namespace {

using trelm::region::RecordHeader;
using trelm::region::RecordReader;
using trelm::regiontest::Bytes;
using trelm::testsupport::MemoryStream;

// A header is eight bytes, the tag first and then the length, both 32-bit. 2A 23 00 00 read low
// byte first is 0x232A = 9002, and four FF bytes give -1. A negative length is no error at this
// stage, so callers meet it when they pass the length on.
TEST(RecordReader, HeaderIsLittleEndianAndShortHeadersFail) {
  MemoryStream stream(Bytes{0x2A, 0x23, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3});
  RecordReader reader(&stream);
  RecordHeader header;
  ASSERT_EQ(reader.ReadHeader(header), S_OK);
  EXPECT_EQ(header.tag, 9002);
  EXPECT_EQ(header.length, -1);
  EXPECT_EQ(reader.ReadHeader(header), RGN_E_SHORTREAD);  // 3 bytes left
}

// The stream still holds plenty of bytes, so the second read fails through the injected error and
// not through running out. The reader replaces the stream's code with its own short-read code,
// unlike Skip, which hands the stream's code back.
TEST(RecordReader, FailedStreamReadIsShortRead) {
  MemoryStream stream(Bytes(32, 0));
  stream.FailReadAt(2, STG_E_READFAULT);
  RecordReader reader(&stream);
  std::int32_t v = 7;
  ASSERT_EQ(reader.ReadInt32(v), S_OK);
  EXPECT_EQ(reader.ReadInt32(v), RGN_E_SHORTREAD);
}

// For failing cases the text and position fields are fillers that the test does not compare.
struct AnsiCase {
  const char* name;
  Bytes stream;
  std::int32_t length;
  HRESULT result;
  std::string text;
  std::uint64_t position;  // where the stream is afterwards
};

class AnsiString : public testing::TestWithParam<AnsiCase> {};

TEST_P(AnsiString, ReadsExactlyLengthBytes) {
  const AnsiCase& c = GetParam();
  MemoryStream stream(c.stream);
  RecordReader reader(&stream);
  // Starting from a non-empty string lets one variable show both outcomes: a success must replace
  // the old content, even with an empty string, and a failure must leave it alone.
  std::string text = "previous";
  EXPECT_EQ(reader.ReadAnsiString(c.length, text), c.result);
  if (SUCCEEDED(c.result)) {
    EXPECT_EQ(text, c.text);
    // The whole declared length is consumed even when the text ends early. In EndsAtFirstZero the
    // text is "A" but the position is 3, which keeps the stream aligned on the next record.
    EXPECT_EQ(stream.position(), c.position);
  } else {
    EXPECT_EQ(text, "previous");  // nothing written on failure
  }
}

// The pattern follows the index, so a lost or repeated chunk shifts the letters, unless the shift
// is a multiple of 26.
Bytes Letters(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>('a' + i % 26);
  return b;
}

// Byte i depends on i alone, so the text for 5000 is a prefix of the one for 9000.
// ZeroInSecondChunk relies on this for its expected value.
std::string LettersText(std::size_t n) {
  const Bytes b = Letters(n);
  return std::string(b.begin(), b.end());
}

// Works on its own copy of the bytes; the index must be below the size, as it is not checked.
Bytes WithZeroAt(Bytes b, std::size_t at) {
  b[at] = 0;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnsiString,
    testing::Values(
        AnsiCase{"NoTerminator", Bytes{'A', 'b', 'c', 'X'}, 3, S_OK, "Abc", 3},
        AnsiCase{"EndsAtFirstZero", Bytes{'A', 0, 'c', 'X'}, 3, S_OK, "A", 3},
        AnsiCase{"LeadingZeroIsEmpty", Bytes{0, 'b'}, 2, S_OK, "", 2},
        AnsiCase{"ZeroLength", Bytes{'A'}, 0, S_OK, "", 0},
        AnsiCase{"Negative", Bytes{'A'}, -1, E_INVALIDARG, "", 0},
        AnsiCase{"ShortPayload", Bytes{'A', 'b'}, 3, RGN_E_SHORTREAD, "", 0},
        // Longer than one internal chunk, with the zero in the second chunk and beyond it.
        AnsiCase{"AcrossChunks", Letters(9000), 9000, S_OK, LettersText(9000), 9000},
        AnsiCase{"ZeroInSecondChunk", WithZeroAt(Letters(9000), 5000), 9000, S_OK,
                 LettersText(5000), 9000},
        AnsiCase{"ShortInLastChunk", Letters(9000), 9001, RGN_E_SHORTREAD, "", 0},
        // A huge declared length over a small stream fails without reserving the length.
        AnsiCase{"HugeLength", Letters(10), INT_MAX, RGN_E_SHORTREAD, "", 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RecordReader, Utf16StringEndsAtZeroUnitAndPadsAnOddByte) {
  struct Case {
    Bytes bytes;
    std::int32_t length;
    std::u16string text;
  } cases[] = {
      {{'H', 0, 'i', 0}, 4, u"Hi"},
      {{'H', 0, 0, 0, 'i', 0}, 6, u"H"},
      {{'H', 0, 'i'}, 3, u"Hi"},
      {{0x3A, 0x04}, 2, u"\u043A"},
      {{}, 0, u""},
  };
  // Lengths count bytes, not units. Three bytes 'H', 0, 'i' give two units, the missing high byte
  // taken as zero, and 3A 04 gives U+043A.
  for (const Case& c : cases) {
    MemoryStream stream(c.bytes);
    RecordReader reader(&stream);
    trelm::WideString text;
    ASSERT_EQ(reader.ReadUtf16String(c.length, text), S_OK);
    EXPECT_EQ(std::u16string(text.begin(), text.end()), c.text);
    // As with the byte strings, a zero unit ends the text but not the reading: the second case
    // yields "H" and still moves 6 bytes.
    EXPECT_EQ(stream.position(), static_cast<std::uint64_t>(c.length));
  }
  MemoryStream stream(Bytes{'H', 0});
  RecordReader reader(&stream);
  trelm::WideString text;
  EXPECT_EQ(reader.ReadUtf16String(-2, text), E_INVALIDARG);
  EXPECT_EQ(reader.ReadUtf16String(4, text), RGN_E_SHORTREAD);
}

TEST(RecordReader, SkipMovesForwardAndRefusesNegativeLengths) {
  MemoryStream stream(Bytes(8, 0));
  RecordReader reader(&stream);
  EXPECT_EQ(reader.Skip(5), S_OK);
  EXPECT_EQ(stream.position(), 5u);
  EXPECT_EQ(reader.Skip(-1), trelm::region::kNegativeSkipLength);
  // The constant has to count as a failure, or callers testing with FAILED would carry on after a
  // refused skip.
  EXPECT_TRUE(FAILED(trelm::region::kNegativeSkipLength));
  EXPECT_EQ(stream.position(), 5u);
  // Past the end is a successful move; the next read then comes up short.
  EXPECT_EQ(reader.Skip(INT_MAX), S_OK);
  RecordHeader header;
  EXPECT_EQ(reader.ReadHeader(header), RGN_E_SHORTREAD);
  // A failing move passes its own code on.
  MemoryStream failing(Bytes(8, 0));
  failing.FailSkipAt(1, STG_E_INVALIDFUNCTION);
  RecordReader failingReader(&failing);
  EXPECT_EQ(failingReader.Skip(4), STG_E_INVALIDFUNCTION);
}

}  // namespace
