// Where a paragraph may break into lines and where its grapheme clusters begin, through ICU's
// break iterators: line breaks by UAX #14 (between ideographs, after spaces and hyphens, never
// before closing punctuation; Thai, Lao, Khmer and Myanmar, written without spaces, at word
// boundaries found by dictionary), clusters by UAX #29.
#pragma once

#include <unicode/ubrk.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace trelm::engine {

enum BreakFlag : std::uint8_t {
  kClusterStart = 1,   // a grapheme cluster starts here
  kBreakAllowed = 2,   // a line may break before this position
  kBreakRequired = 4,  // a line must break before this position (after VT, FF and the like)
};

class TextBreaks {
 public:
  TextBreaks() = default;
  ~TextBreaks();
  TextBreaks(const TextBreaks&) = delete;
  TextBreaks& operator=(const TextBreaks&) = delete;

  // `flags` gets one entry per code unit of `text` and one for its end. Without ICU's break data
  // every code point starts a cluster and lines may break after spaces.
  void Find(std::u16string_view text, std::vector<std::uint8_t>& flags);

 private:
  bool Open();

  bool m_tried = false;
  UBreakIterator* m_lines = nullptr;
  UBreakIterator* m_clusters = nullptr;
};

}  // namespace trelm::engine
