// A straightforward draw of an idle-engine region for comparison: the plain row blend written
// out per pixel, one full pass over the intermediate buffer per step, a division per channel.
#pragma once

#include <cstdint>

namespace trelm::bench {

// Background `colour`, the grid when `grid` is set, conversion into `output` (width x height x 4
// bytes, bottom row first). False when the intermediate buffer cannot be allocated.
bool ReferenceDraw(std::int32_t width, std::int32_t height, std::uint32_t colour, bool grid,
                   std::uint8_t* output);

}  // namespace trelm::bench
