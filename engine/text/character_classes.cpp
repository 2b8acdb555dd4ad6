/*
 * Classifies characters by fixed list or ICU property, and decodes UTF-16 one code point at a
 * time.
 */
#include "engine/text/character_classes.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace trelm::engine {

char32_t CodePointAt(std::u16string_view text, std::size_t i, std::size_t& next) {
  // Requires i < text.size().
  const char16_t lead = text[i];
  next = i + 1;
  if (U16_IS_LEAD(lead) && next < text.size() && U16_IS_TRAIL(text[next])) {
    // The pair D83D DE00 gives U+1F600 and next = i + 2.
    ++next;
    return static_cast<char32_t>(U16_GET_SUPPLEMENTARY(lead, text[i + 1]));
  }
  return lead;
}

bool EndsParagraph(char16_t c) {
  switch (c) {
    case u'\r':
    case u'\n':
    case u'\x1C':
    case u'\x1D':
    case u'\x1E':
    case u'\x85':
    case u'\u2028':
    case u'\u2029':
      return true;
    default:
      return false;
  }
}

bool IsSpace(char32_t c) {
  // Tab is a control character, not a space separator, so it needs its own test.
  return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool IsIgnorable(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool IsEmojiPresentation(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION);
}

}  // namespace trelm::engine
