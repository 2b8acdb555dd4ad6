// Greedy line breaking of one shaped line of text (between two hard line breaks) at a width.
//
// The input is the line's clusters in logical order, each with its advance and whether it is a
// space. Lines break after spaces; spaces at the end of a line hang past the width and do not
// count towards it. A word wider than the width is broken between clusters; a single cluster
// wider than the width sits alone on its line. No line is made of spaces only, except the first
// line of a text made of spaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelm::engine {

struct BreakCluster {
  std::int32_t advance = 0;  // in any fixed unit, the same as the width
  bool space = false;
};

struct BrokenLine {
  std::size_t first = 0;   // first cluster
  std::size_t end = 0;     // one past the last cluster, trailing spaces included
  std::size_t inkEnd = 0;  // one past the last cluster that is not a trailing space
  std::int64_t width = 0;  // advance of [first, inkEnd)
};

// Breaks `clusters` into lines no wider than `width` (where they can be). An empty input gives
// one empty line, so that an empty text line still takes its line height.
std::vector<BrokenLine> BreakLines(const std::vector<BreakCluster>& clusters, std::int64_t width);

}  // namespace trelm::engine
