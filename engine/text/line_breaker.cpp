#include "engine/text/line_breaker.h"

namespace trelm::engine {

std::vector<BrokenLine> BreakLines(const std::vector<BreakCluster>& clusters, std::int64_t width) {
  std::vector<BrokenLine> lines;
  const std::size_t n = clusters.size();
  std::size_t lineStart = 0;
  std::int64_t pen = 0;     // advance of [lineStart, i), trailing spaces included
  std::int64_t inkPen = 0;  // advance of [lineStart, last ink cluster + 1)
  std::size_t inkEnd = 0;   // one past the last ink cluster of the current line
  bool lineHasInk = false;
  // The latest place where a word starts after a space on the current line, with the ink width
  // of the line before that space and the pen there.
  bool haveBreak = false;
  std::size_t breakAt = 0;
  std::int64_t breakInk = 0;
  std::size_t breakInkEnd = 0;
  std::int64_t breakPen = 0;

  for (std::size_t i = 0; i < n; ++i) {
    const BreakCluster& c = clusters[i];
    if (c.space) {
      pen += c.advance;
      continue;
    }
    if (lineHasInk && i > lineStart && clusters[i - 1].space) {
      haveBreak = true;
      breakAt = i;
      breakInk = inkPen;
      breakInkEnd = inkEnd;
      breakPen = pen;
    }
    if (lineHasInk && pen + c.advance > width) {
      if (haveBreak) {
        // Move the word that started at breakAt to a new line.
        lines.push_back(BrokenLine{lineStart, breakAt, breakInkEnd, breakInk});
        lineStart = breakAt;
        pen -= breakPen;
        inkPen = pen;
        inkEnd = i;
        haveBreak = false;
      }
      // The carried part of the word fits (it fitted on the longer line), but with this cluster it
      // may not: break the word between clusters.
      if (pen + c.advance > width && i > lineStart) {
        lines.push_back(BrokenLine{lineStart, i, i, pen});
        lineStart = i;
        pen = 0;
        inkPen = 0;
      }
    }
    pen += c.advance;
    inkPen = pen;
    inkEnd = i + 1;
    lineHasInk = true;
  }
  if (!lineHasInk) {
    lines.push_back(BrokenLine{lineStart, n, lineStart, 0});
  } else {
    lines.push_back(BrokenLine{lineStart, n, inkEnd, inkPen});
  }
  return lines;
}

}  // namespace trelm::engine
