// Any forms of the composite kernels: the bare kernel on the bulk of the row, a multiple of its
// step, and the rest through the _C kernel, which gives the same bytes, so the split does not
// show. (The coverage and per-pixel source kernels take any count themselves: their rests go
// through masked or single lanes.)
#pragma once

#include <cstdint>

#include "render/pixel_formats.h"

namespace trelm::engine {

template <auto Kernel, auto Rest, std::int32_t Step>
void ColourRowAny(IntermediatePixel* row, std::int32_t count, const IntermediatePixel& colour) {
  static_assert((Step & (Step - 1)) == 0, "the step is a power of two");
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(row, bulk, colour);
  if (count > bulk) Rest(row + bulk, count - bulk, colour);
}

}  // namespace trelm::engine
