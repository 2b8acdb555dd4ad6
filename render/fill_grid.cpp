/*
 * Blends a checkerboard under pixel rows from a one-dimensional pattern, moving its starting point
 * by one cell every eight rows. FillGridRow handles one row with the blend function it is given;
 * FillGrid steps through a whole buffer and loads the current function for each row.
 */
#include "render/fill_grid.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr SourcePixel kLight = {0x7F80, 0x7F80, 0x7F80, 0x7F80};
constexpr SourcePixel kDark = {0x6A00, 0x6A00, 0x6A00, 0x7F80};  // 212 x 128

SourcePixel g_gridPattern[kGridPatternLength];
int g_gridCellShift = 0;

// The module builds the pattern when it is loaded, before any object can exist or draw.
[[maybe_unused]] const bool g_gridPatternBuilt = (BuildGridPattern(), true);

}  // namespace

void BuildGridPattern() {
  for (int i = 0; i < kGridPatternLength; ++i) g_gridPattern[i] = (i % 16 < 8) ? kLight : kDark;
  g_gridCellShift = 3;
}

const SourcePixel* GridPattern() {
  return g_gridPattern;
}
int GridCellShift() {
  return g_gridCellShift;
}

void FillGridRow(IntermediatePixel* row, std::int32_t y, RECT r, BlendRowFunction blend) {
  const int n = g_gridCellShift;
  // Rows with y mod 16 below 8 start half a period in, on a dark cell.
  const std::int32_t phase = (((y & ((1 << (n + 1)) - 1)) >> n) == 0) ? (1 << n) : 0;
  // The mask also brings a negative left into the table. With left 5, right 105 and y 3, the phase
  // is 8 and the start 13; the chunks are 19, 32, 32 and 17 pixels.
  const std::int32_t start = (r.left + phase) & (kGridPatternLength - 1);
  const std::int32_t first = std::min<std::int32_t>(kGridPatternLength - start, r.right - r.left);
  IntermediatePixel* destination = row;
  blend(destination, g_gridPattern + start, first);
  destination += first;
  std::int32_t x = r.left + first;
  while (x < r.right - kGridPatternLength) {
    blend(destination, g_gridPattern, kGridPatternLength);
    destination += kGridPatternLength;
    x += kGridPatternLength;
  }
  blend(destination, g_gridPattern, r.right - x);
}

HRESULT FillGrid(BYTE* buffer, RECT r) {
  auto* destination = static_cast<IntermediatePixel*>(static_cast<void*>(buffer));
  const std::int32_t w = r.right - r.left;
  // A negative width would become a huge step when cast to size_t below.
  if (w < 0) return S_OK;
  // Rows count from r.top + 1, so r.bottom is included: 0 to 4 gives four rows.
  for (std::int32_t y = r.top + 1; y <= r.bottom; ++y) {
    FillGridRow(destination, y, r, BlendRowUnder.load(std::memory_order_acquire));
    destination += static_cast<std::size_t>(w);
  }
  return S_OK;
}
