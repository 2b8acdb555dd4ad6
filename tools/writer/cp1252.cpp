/*
 * Converts text between UTF-8 and Windows-1252, going through UTF-16 in both directions. One table
 * of 32 characters serves both ways: encoding searches it for the character, decoding indexes it
 * by the byte. The other bytes need no table, since they equal their code points.
 */
#include "tools/writer/cp1252.h"

#include <cstdint>
#include <stdexcept>

#include "platform/cfb/utf8.h"

namespace trelm::writer {

namespace {

// The characters of bytes 0x80 to 0x9F; every other byte stands for the code point of its value.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

std::string Utf8ToWindows1252(std::string_view utf8) {
  const auto wide = trelm::cfb::Utf8ToUtf16(utf8);
  if (!wide) throw std::invalid_argument("text is not UTF-8");
  std::string out;
  for (char16_t c : *wide) {
    // U+0080 to U+009F must not pass straight through: U+0085 is refused, because byte 0x85 stands
    // for U+2026, while U+0081 finds its own entry below.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    bool found = false;
    for (int k = 0; k < 32 && !found; ++k) {
      if (kHigh[k] == c) {
        out.push_back(static_cast<char>(0x80 + k));
        found = true;
      }
    }
    if (!found) {
      static const char kDigits[] = "0123456789ABCDEF";
      std::string code = "U+";
      for (int shift = 12; shift >= 0; shift -= 4) code.push_back(kDigits[(c >> shift) & 0xF]);
      throw std::invalid_argument(code + " has no Windows-1252 byte: " + std::string(utf8));
    }
  }
  return out;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::u16string wide;
  for (char b : bytes) {
    const auto u = static_cast<std::uint8_t>(b);
    // Byte 0x80 takes kHigh[0], U+20AC; 0xE9 stays U+00E9.
    wide.push_back(u >= 0x80 && u < 0xA0 ? kHigh[u - 0x80] : static_cast<char16_t>(u));
  }
  return trelm::cfb::Utf16ToUtf8(wide);
}

}  // namespace trelm::writer
