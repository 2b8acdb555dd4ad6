// The Unicode Bidirectional Algorithm (UAX #9, through ICU's ubidi) for one paragraph: the
// embedding level of every character, then, line by line, the order in which the line's runs
// are shown. Embeddings, overrides and isolates work as the algorithm has them, balanced or not;
// the explicit controls themselves draw nothing.
#pragma once

#include <unicode/ubidi.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/text/text_renderer.h"

namespace trelm::engine {

// One run of a line in display order: a range of the paragraph in logical order, shown left to
// right or right to left.
struct VisualRun {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool rightToLeft = false;
};

class BidiParagraph {
 public:
  BidiParagraph();
  ~BidiParagraph();
  BidiParagraph(const BidiParagraph&) = delete;
  BidiParagraph& operator=(const BidiParagraph&) = delete;

  // Analyses `text`, which must stay unchanged while the paragraph is used. The base direction
  // is `direction`'s, or with kAuto that of the first strong character (left to right when there
  // is none). False when ICU refuses the text (then every level is the base level, 0).
  bool Set(std::u16string_view text, TextDirection direction);

  bool RightToLeft() const { return m_baseLevel & 1; }
  // The embedding level of each code unit.
  const std::vector<std::uint8_t>& Levels() const { return m_levels; }

  // The runs of the line [begin, end) of the paragraph in display order, after the line rules
  // of the algorithm (whitespace before the line's end takes the base level).
  void LineRuns(std::size_t begin, std::size_t end, std::vector<VisualRun>& runs);

 private:
  UBiDi* m_paragraph = nullptr;
  UBiDi* m_line = nullptr;
  bool m_valid = false;
  std::uint8_t m_baseLevel = 0;
  std::vector<std::uint8_t> m_levels;
};

}  // namespace trelm::engine
