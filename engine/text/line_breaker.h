// Greedy line breaking of one paragraph at a width.
//
// The input is the paragraph's units in logical order (grapheme clusters, or several where the
// shaping joined them), each with its advance, whether it is a space, and whether a line may or
// must break before it. A line holds as many units as fit; it breaks at the last place where a
// break is allowed. Spaces at the end of a line hang past the width and do not count towards it.
// A word wider than the width is broken between units; a single unit wider than the width sits
// alone on its line. No line is made of spaces only, except the first line of a paragraph made
// of spaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelm::engine {

struct BreakUnit {
  std::int64_t advance = 0;  // in any fixed unit, the same as the width
  bool space = false;
  bool breakAllowed = false;   // a line may start with this unit
  bool breakRequired = false;  // a line must start with this unit
};

struct BrokenLine {
  std::size_t first = 0;   // first unit
  std::size_t end = 0;     // one past the last unit, trailing spaces included
  std::size_t inkEnd = 0;  // one past the last unit that is not a trailing space
  std::int64_t width = 0;  // advance of [first, inkEnd)
};

// Breaks `units` into lines no wider than `width` (where they can be). An empty input gives one
// empty line, so that an empty paragraph still takes its line height.
std::vector<BrokenLine> BreakLines(const std::vector<BreakUnit>& units, std::int64_t width);

}  // namespace trelm::engine
