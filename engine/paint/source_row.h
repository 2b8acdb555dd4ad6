// Compositing a row of per-pixel sources (premultiplied, as a gradient or an image gives them)
// "over" the intermediate buffer, with one coverage for the whole run or one per pixel; the same
// arithmetic as the constant-colour kernels (engine/raster/composite_row.h):
//   over(d, scaled(s_i, c_i))   with scaled(s, c) = div(s * c), c on the 0..0x7FFF scale.
// A fully covered opaque source replaces the pixel, as over() gives.
#pragma once

#include <cstdint>

#include "render/pixel_formats.h"

namespace trelm::engine {

void CompositeSourcesRun(IntermediatePixel* row, const IntermediatePixel* sources,
                         std::int32_t count, std::uint16_t coverage);

void CompositeSourcesCells(IntermediatePixel* row, const IntermediatePixel* sources,
                           const std::uint16_t* coverage, std::int32_t count);

}  // namespace trelm::engine
