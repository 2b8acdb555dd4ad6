// The fill grid: a light and dark checkerboard of 8-pixel cells blended under the buffer when the
// fill-grid flag is on.
#pragma once

#include <cstdint>

#include "platform/com_types.h"
#include "render/pixel_formats.h"
#include "render/row_blend.h"

inline constexpr int kGridPatternLength = 32;

// The process-wide pattern: entries 0-7 and 16-23 light (0x7F80 in every channel), 8-15 and 24-31
// dark (0x6A00 colour, 0x7F80 alpha). Built once by BuildGridPattern when the module loads, read
// only afterwards.
const SourcePixel* GridPattern();
// The grid cell shift, 3 (cells of 8 pixels).
int GridCellShift();
void BuildGridPattern();

// Blends the grid under row y (numbered from r.top + 1) of the draw rectangle r, through `blend`,
// in chunks: first from pattern entry (r.left + phase) mod 32 up to the table's end, then whole
// tables, then the remainder of 0 to 32 pixels.
void FillGridRow(IntermediatePixel* row, std::int32_t y, RECT r, BlendRowFunction blend);

// Blends the grid under every row of the buffer through BlendRowUnder. Returns S_OK.
HRESULT FillGrid(BYTE* buffer, RECT r);
