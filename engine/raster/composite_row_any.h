// Any forms of the composite kernels: the bare kernel on the bulk of the row, a multiple of its
// step, and the rest through the _C kernel, which gives the same bytes, so the split does not
// show. (The coverage kernels take any count themselves: their rests go through masked lanes.)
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

template <auto Kernel, auto Rest, std::int32_t Step>
void SourcesRowAny(IntermediatePixel* row, const IntermediatePixel* sources, std::int32_t count,
                   std::uint16_t coverage) {
  static_assert((Step & (Step - 1)) == 0, "the step is a power of two");
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(row, sources, bulk, coverage);
  if (count > bulk) Rest(row + bulk, sources + bulk, count - bulk, coverage);
}

template <auto Kernel, auto Rest, std::int32_t Step>
void SourcesFineRowAny(IntermediatePixel* row, const IntermediatePixel* sources,
                       const std::uint16_t* coverage, std::int32_t count) {
  static_assert((Step & (Step - 1)) == 0, "the step is a power of two");
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(row, sources, coverage, bulk);
  if (count > bulk) Rest(row + bulk, sources + bulk, coverage + bulk, count - bulk);
}

}  // namespace trelm::engine
