/*
 * Wraps two ICU objects, one holding the analysed paragraph and one reused for each line cut from
 * it. Set must run before LineRuns, which reads the paragraph's result and falls back to a single
 * run when m_valid is false or ICU fails.
 */
#include "engine/text/bidi_paragraph.h"

#include <climits>

namespace trelm::engine {

BidiParagraph::BidiParagraph() : m_paragraph(ubidi_open()), m_line(ubidi_open()) {}

BidiParagraph::~BidiParagraph() {
  // The line object refers to its paragraph's data, so it closes first.
  if (m_line) ubidi_close(m_line);
  if (m_paragraph) ubidi_close(m_paragraph);
}

bool BidiParagraph::Set(std::u16string_view text, TextDirection direction) {
  UBiDiLevel level = UBIDI_DEFAULT_LTR;
  if (direction == TextDirection::kLeftToRight) level = 0;
  if (direction == TextDirection::kRightToLeft) level = 1;
  m_valid = false;
  m_baseLevel = level == 1 ? 1 : 0;
  // Filled before ICU can fail, so Levels() matches the text's length on every return.
  m_levels.assign(text.size(), m_baseLevel);
  if (!m_paragraph || !m_line || text.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  UErrorCode error = U_ZERO_ERROR;
  ubidi_setPara(m_paragraph, text.data(), static_cast<std::int32_t>(text.size()), level, nullptr,
                &error);
  if (U_FAILURE(error)) return false;
  // With UBIDI_DEFAULT_LTR, ICU has now settled the level as 0 or 1.
  m_baseLevel = ubidi_getParaLevel(m_paragraph);
  // ICU reports an error for the levels of empty text, which is valid here.
  if (!text.empty()) {
    const UBiDiLevel* levels = ubidi_getLevels(m_paragraph, &error);
    if (U_FAILURE(error) || !levels) {
      m_levels.assign(text.size(), m_baseLevel);
      return false;
    }
    m_levels.assign(levels, levels + text.size());
  }
  m_valid = true;
  return true;
}

void BidiParagraph::LineRuns(std::size_t begin, std::size_t end, std::vector<VisualRun>& runs) {
  runs.clear();
  if (begin >= end) return;
  const bool rtl = RightToLeft();
  if (m_valid) {
    UErrorCode error = U_ZERO_ERROR;
    ubidi_setLine(m_paragraph, static_cast<std::int32_t>(begin), static_cast<std::int32_t>(end),
                  m_line, &error);
    const std::int32_t count = U_SUCCESS(error) ? ubidi_countRuns(m_line, &error) : 0;
    if (U_SUCCESS(error) && count > 0) {
      for (std::int32_t r = 0; r < count; ++r) {
        std::int32_t start = 0;
        std::int32_t length = 0;
        const UBiDiDirection dir = ubidi_getVisualRun(m_line, r, &start, &length);
        if (length <= 0) continue;
        // ICU counts from the line's start: begin 10, start 3 and length 4 give [13, 17).
        runs.push_back(VisualRun{begin + static_cast<std::size_t>(start),
                                 begin + static_cast<std::size_t>(start + length),
                                 dir == UBIDI_RTL});
      }
      return;
    }
  }
  // Without the algorithm's answer the line is one run in the base direction.
  runs.push_back(VisualRun{begin, end, rtl});
}

}  // namespace trelm::engine
