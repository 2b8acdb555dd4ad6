/*
 * Turns element names into text for the terminal and back. ShownName leaves a name as it is when
 * IsPlain accepts it and otherwise quotes it; ParseElementPath splits a path at slashes and hands
 * an element that starts with a quote to ParseQuoted. The two directions depend on each other: an
 * escape that ShownName writes needs a case in ParseQuoted, and a name that would be misread
 * without quotes must fail IsPlain.
 */
#include "tools/trelm/element_names.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/cfb/utf8.h"

namespace trelm::tool {

namespace {

bool IsSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}

// Units that a terminal does not show as themselves: C0 controls, DEL, C1 controls.
bool IsControl(char16_t unit) {
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

// A name that can be shown as it stands: not empty, no space at either end, nothing that
// quoting would have to escape, no quote at its start.
bool IsPlain(std::u16string_view name) {
  // Only a quote at the start matters, since the first character of an element selects the quoted
  // form: a"b is shown as it stands and read back the same.
  if (name.empty() || name.front() == u' ' || name.back() == u' ' || name.front() == u'"') {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i];
    // A slash gets no escape inside quotes, but without them it would split the name in two.
    if (IsControl(unit) || unit == u'/' || unit == u'\\') return false;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
        name[i + 1] <= 0xDFFF) {
      // Steps over the low half, which would otherwise be taken for a lone surrogate on the next
      // turn.
      ++i;  // a pair
    } else if (IsSurrogate(unit)) {
      return false;
    }
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `digits` hexadecimal digits at `text[at]`; nothing when they are not there.
std::optional<char16_t> Hex(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = HexValue(text[at + i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  // Callers ask for 2 or 4 digits, so the value fits in 16 bits: "41" gives 4 * 16 + 1 = 65.
  return static_cast<char16_t>(value);
}

// Appends the UTF-8 text `piece` as UTF-16; false when it is not UTF-8.
bool AppendUtf8(std::string_view piece, std::u16string& out) {
  const std::optional<std::u16string> wide = cfb::Utf8ToUtf16(piece);
  if (!wide) return false;
  out += *wide;
  return true;
}

// A quoted element from the opening quote at `text[at]`; `at` ends after the closing quote.
bool ParseQuoted(std::string_view text, std::size_t& at, std::u16string& out, std::string& error) {
  ++at;
  std::size_t run = at;  // start of the text since the last escape
  // Looking for single bytes works in UTF-8, because the bytes of a longer sequence are all 0x80
  // or above.
  while (at < text.size() && text[at] != '"') {
    if (text[at] != '\\') {
      ++at;
      continue;
    }
    if (!AppendUtf8(text.substr(run, at - run), out)) {
      error = "not UTF-8";
      return false;
    }
    if (at + 1 >= text.size()) break;
    const char kind = text[at + 1];
    std::size_t length = 2;
    std::optional<char16_t> unit;
    switch (kind) {
      case '"':
      case '\\':
        unit = static_cast<char16_t>(kind);
        break;
      case 't':
        unit = u'\t';
        break;
      case 'n':
        unit = u'\n';
        break;
      case 'r':
        unit = u'\r';
        break;
      case 'x':
        // The value is a UTF-16 unit, not a UTF-8 byte: \xE9 is the one character U+00E9.
        unit = Hex(text, at + 2, 2);
        length = 4;
        break;
      case 'u':
        unit = Hex(text, at + 2, 4);
        length = 6;
        break;
      default:
        break;
    }
    // An unknown letter and bad hexadecimal digits both end here. `length` makes the message quote
    // the whole escape, as \xZZ, cut at the end of the text.
    if (!unit) {
      error = "unknown escape \"" +
              std::string(text.substr(at, std::min(length, text.size() - at))) + "\"";
      return false;
    }
    out.push_back(*unit);
    at += length;
    run = at;
  }
  if (at >= text.size()) {
    error = "a quote is not closed";
    return false;
  }
  if (!AppendUtf8(text.substr(run, at - run), out)) {
    error = "not UTF-8";
    return false;
  }
  ++at;  // the closing quote
  // ParseElementPath steps over the next character without looking at it, so only a slash or the
  // end may follow.
  if (at < text.size() && text[at] != '/') {
    error = "text after a closing quote";
    return false;
  }
  return true;
}

}  // namespace

std::string ShownName(std::u16string_view name) {
  if (IsPlain(name)) return cfb::Utf16ToUtf8(name);
  std::string out = "\"";
  // Start of the text not yet written. It is converted in whole runs between escapes, so a
  // surrogate pair is not cut in two.
  std::size_t run = 0;
  const auto flush = [&](std::size_t end) { out += cfb::Utf16ToUtf8(name.substr(run, end - run)); };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t unit = name[i];
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < name.size() &&
                      name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
    if (pair) {
      ++i;
      continue;
    }
    const char* escape = nullptr;
    char numeric[8] = {};
    switch (unit) {
      case u'"':
        escape = "\\\"";
        break;
      case u'\\':
        escape = "\\\\";
        break;
      case u'\t':
        escape = "\\t";
        break;
      case u'\n':
        escape = "\\n";
        break;
      case u'\r':
        escape = "\\r";
        break;
      default:
        if (unit < 0x20 || unit == 0x7F) {
          std::snprintf(numeric, sizeof numeric, "\\x%02X", static_cast<unsigned>(unit));
          escape = numeric;
        } else if (IsControl(unit) || IsSurrogate(unit)) {
          std::snprintf(numeric, sizeof numeric, "\\u%04X", static_cast<unsigned>(unit));
          escape = numeric;
        }
        break;
    }
    if (escape == nullptr) continue;
    flush(i);
    out += escape;
    run = i + 1;
  }
  flush(name.size());
  return out + "\"";
}

std::string ShownPath(const std::vector<std::u16string>& elements) {
  if (elements.empty()) return "/";
  std::string out;
  for (const std::u16string& element : elements) {
    // ShownName gives two quotes for the empty name, so `out` is empty only before the first
    // element.
    if (!out.empty()) out += '/';
    out += ShownName(element);
  }
  return out;
}

bool ParseElementPath(std::string_view path, std::vector<std::u16string>& elements,
                      std::string& error) {
  elements.clear();
  std::size_t at = 0;
  // For a//b the turns start at 0, 2 and 3; the second reads an empty element and drops it, and
  // `at` = 5 ends the loop.
  while (at <= path.size()) {
    if (at < path.size() && path[at] == '"') {
      std::u16string element;
      // On failure `elements` keeps the elements read so far, so a caller must go by the return
      // value.
      if (!ParseQuoted(path, at, element, error)) return false;
      elements.push_back(std::move(element));
      ++at;  // the '/' after it, or past the end
      continue;
    }
    const std::size_t slash = std::min(path.find('/', at), path.size());
    std::u16string element;
    if (!AppendUtf8(path.substr(at, slash - at), element)) {
      error = "not UTF-8";
      return false;
    }
    if (!element.empty()) elements.push_back(std::move(element));
    at = slash + 1;
  }
  return true;
}

}  // namespace trelm::tool
