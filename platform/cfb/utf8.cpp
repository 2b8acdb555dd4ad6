/*
 * Converts between UTF-8 and UTF-16 one code point at a time, keeping no state between calls.
 * Decoding gives up on the whole text at the first malformed sequence. Both encoders share
 * AppendUtf8, whose `exact` flag decides what a lone surrogate does.
 */
#include "platform/cfb/utf8.h"

#include <cstdint>

namespace trelm::cfb {

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for the whole result: one to three bytes give one unit, four bytes give two.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t value = 0;
    std::size_t length = 0;
    // The smallest value that needs this length; C0 80 decodes to 0, below 0x80, and is refused as
    // overlong.
    std::uint32_t minimum = 0;
    if (lead < 0x80) {
      value = lead;
      length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
      value = lead & 0x1Fu;
      length = 2;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      value = lead & 0x0Fu;
      length = 3;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      value = lead & 0x07u;
      length = 4;
      minimum = 0x10000;
    } else {
      // A continuation byte without a lead, or 0xF8 and above.
      return std::nullopt;
    }
    // Keeps text[i + k] below in range when the text ends inside a sequence.
    if (length > text.size() - i) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      value = (value << 6) | (next & 0x3Fu);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return std::nullopt;
    }
    if (value >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      value -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(value));
    }
    i += length;
  }
  return out;
}

namespace {

// UTF-8 of `text` appended to `out`; a lone surrogate becomes U+FFFD, or, when `exact`, stops the
// conversion with false.
bool AppendUtf8(std::u16string_view text, bool exact, std::string& out) {
  // Exact for ASCII only; other characters make the string grow further.
  out.reserve(out.size() + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t value = text[i];
    // A high surrogate at the very end fails the bounds test and falls through to the lone case.
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (value >= 0xD800 && value <= 0xDFFF) {
      if (exact) return false;
      value = 0xFFFD;
    }
    if (value < 0x80) {
      out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (value >> 6)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      // U+20AC becomes E2 82 AC.
      out.push_back(static_cast<char>(0xE0 | (value >> 12)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (value >> 18)));
      out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
  return true;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // The result can be ignored: without `exact` the conversion cannot return false.
  AppendUtf8(text, false, out);
  return out;
}

std::optional<std::string> Utf16ToUtf8Exact(std::u16string_view text) {
  std::string out;
  // The part converted before the lone surrogate is dropped with `out`.
  if (!AppendUtf8(text, true, out)) return std::nullopt;
  return out;
}

}  // namespace trelm::cfb
