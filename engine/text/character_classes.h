// The character properties the layout asks about, from ICU's character database.
#pragma once

#include <cstdint>
#include <string_view>

namespace trelm::engine {

// The code point at `text[i]` (a pair of surrogates is one; an unpaired surrogate stands for
// itself) and the position after it.
char32_t CodePointAt(std::u16string_view text, std::size_t i, std::size_t& next);

// A character after which a paragraph ends: CR, LF, NEL, the line and paragraph separators, and
// the information separators that the bidirectional algorithm counts as paragraph separators.
bool EndsParagraph(char16_t c);

// Space separators and the tab: they stretch justified lines and hang at the end of a line.
bool IsSpace(char32_t c);

// Characters drawn with no glyph of their own (format controls such as the bidi controls, the
// joiners and the variation selectors): any font serves them.
bool IsIgnorable(char32_t c);

// Characters shown as colour emoji unless a text presentation selector (U+FE0E) follows.
bool IsEmojiPresentation(char32_t c);

}  // namespace trelm::engine
