#include "engine/text/line_breaker.h"

namespace trelm::engine {

std::vector<BrokenLine> BreakLines(const std::vector<BreakUnit>& units, std::int64_t width) {
  std::vector<BrokenLine> lines;
  const std::size_t n = units.size();
  std::size_t lineStart = 0;
  std::int64_t pen = 0;     // advance of [lineStart, i), trailing spaces included
  std::int64_t inkPen = 0;  // advance of [lineStart, inkEnd)
  std::size_t inkEnd = 0;   // one past the last ink unit of the current line
  bool lineHasInk = false;
  // The latest place on the current line where a line may start, with the ink width of the
  // line before it, its ink end and the pen there.
  bool haveBreak = false;
  std::size_t breakAt = 0;
  std::int64_t breakInk = 0;
  std::size_t breakInkEnd = 0;
  std::int64_t breakPen = 0;

  auto startLine = [&](std::size_t at) {
    lineStart = at;
    pen = 0;
    inkPen = 0;
    inkEnd = at;
    lineHasInk = false;
    haveBreak = false;
  };

  for (std::size_t i = 0; i < n; ++i) {
    const BreakUnit& u = units[i];
    if (u.breakRequired && i > lineStart) {
      lines.push_back(BrokenLine{lineStart, i, lineHasInk ? inkEnd : lineStart, inkPen});
      startLine(i);
    }
    if (u.space) {
      pen += u.advance;
      continue;
    }
    if (lineHasInk && u.breakAllowed && i > lineStart) {
      haveBreak = true;
      breakAt = i;
      breakInk = inkPen;
      breakInkEnd = inkEnd;
      breakPen = pen;
    }
    if (lineHasInk && pen + u.advance > width) {
      if (haveBreak) {
        // Move what follows the last break to a new line.
        lines.push_back(BrokenLine{lineStart, breakAt, breakInkEnd, breakInk});
        lineStart = breakAt;
        pen -= breakPen;
        inkPen = pen;
        inkEnd = i;
        while (inkEnd > lineStart && units[inkEnd - 1].space) inkPen -= units[--inkEnd].advance;
        haveBreak = false;
      }
      // The carried part fits (it fitted on the longer line), but with this unit it may not:
      // break the word between units.
      if (pen + u.advance > width && i > lineStart) {
        lines.push_back(BrokenLine{lineStart, i, inkEnd, inkPen});
        startLine(i);
      }
    }
    pen += u.advance;
    inkPen = pen;
    inkEnd = i + 1;
    lineHasInk = true;
  }
  lines.push_back(
      BrokenLine{lineStart, n, lineHasInk ? inkEnd : lineStart, lineHasInk ? inkPen : 0});
  return lines;
}

}  // namespace trelm::engine
