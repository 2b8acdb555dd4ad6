/*
 * Flags where grapheme clusters start and where lines may or must break, using two ICU iterators
 * opened at first use and kept for later texts. If they cannot be opened or given the text, a
 * simple scan for spaces fills the flags instead.
 */
#include "engine/text/text_breaks.h"

#include <climits>

#include "engine/text/character_classes.h"

namespace trelm::engine {

TextBreaks::~TextBreaks() {
  if (m_lines) ubrk_close(m_lines);
  if (m_clusters) ubrk_close(m_clusters);
}

bool TextBreaks::Open() {
  // Opening is tried once; after a failure every later call goes straight to the simple scan.
  if (!m_tried) {
    m_tried = true;
    // The root locale's rules: the same breaks whatever the process's locale.
    UErrorCode error = U_ZERO_ERROR;
    m_lines = ubrk_open(UBRK_LINE, "", nullptr, 0, &error);
    if (U_FAILURE(error)) m_lines = nullptr;
    error = U_ZERO_ERROR;
    m_clusters = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &error);
    if (U_FAILURE(error)) m_clusters = nullptr;
  }
  return m_lines && m_clusters;
}

void TextBreaks::Find(std::u16string_view text, std::vector<std::uint8_t>& flags) {
  // The extra entry is for the text's end, which ICU reports as a boundary at text.size().
  flags.assign(text.size() + 1, 0);
  UErrorCode error = U_ZERO_ERROR;
  if (text.size() <= static_cast<std::size_t>(INT32_MAX) && Open()) {
    const auto length = static_cast<std::int32_t>(text.size());
    ubrk_setText(m_clusters, text.data(), length, &error);
    if (U_SUCCESS(error)) ubrk_setText(m_lines, text.data(), length, &error);
    if (U_SUCCESS(error)) {
      for (std::int32_t at = ubrk_first(m_clusters); at != UBRK_DONE; at = ubrk_next(m_clusters)) {
        flags[static_cast<std::size_t>(at)] |= kClusterStart;
      }
      for (std::int32_t at = ubrk_first(m_lines); at != UBRK_DONE; at = ubrk_next(m_lines)) {
        std::uint8_t& flag = flags[static_cast<std::size_t>(at)];
        flag |= kBreakAllowed;
        // The rule status belongs to the boundary the iterator has just reached, so it must be
        // read before the next ubrk_next.
        if (ubrk_getRuleStatus(m_lines) >= UBRK_LINE_HARD) flag |= kBreakRequired;
      }
      // Neither the text's start nor its end is a break between lines.
      flags[0] &= static_cast<std::uint8_t>(~(kBreakAllowed | kBreakRequired));
      // For an empty text this is the same entry as flags[0].
      flags[text.size()] &= static_cast<std::uint8_t>(~(kBreakAllowed | kBreakRequired));
      return;
    }
  }
  // Here each code point is its own cluster, and a line may start at the first non-space after
  // spaces: in "a  b" that is index 3.
  std::size_t next = 0;
  bool afterSpace = false;
  for (std::size_t i = 0; i < text.size(); i = next) {
    const bool space = IsSpace(CodePointAt(text, i, next));
    flags[i] |= kClusterStart;
    if (afterSpace && !space) flags[i] |= kBreakAllowed;
    afterSpace = space;
  }
  flags[text.size()] |= kClusterStart;
}

}  // namespace trelm::engine
