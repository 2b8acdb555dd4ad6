// Any forms of the blur kernels: the bare kernel on the bulk of the row, a multiple of its step,
// and the _C kernel on the rest, which gives the same bytes.
#pragma once

#include "engine/effect/box_blur.h"

namespace trelm::engine {

template <auto Kernel, std::int32_t Step>
void PrefixAlphaAny(const IntermediatePixel* source, std::uint32_t* prefix, std::int32_t count,
                    std::uint32_t start) {
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) {
    Kernel(source, prefix, bulk, start);
    start = prefix[bulk - 1];
  }
  if (count > bulk) PrefixAlphaRow_C(source + bulk, prefix + bulk, count - bulk, start);
}

template <auto Kernel, std::int32_t Step>
void BoxRowAny(const std::uint32_t* prefix, std::int32_t window, std::uint16_t* out,
               std::int32_t count, std::uint32_t reciprocal) {
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(prefix, window, out, bulk, reciprocal);
  if (count > bulk) BoxRow_C(prefix + bulk, window, out + bulk, count - bulk, reciprocal);
}

template <auto Kernel, std::int32_t Step>
void ColumnStepAny(std::uint32_t* sums, const std::uint16_t* add, const std::uint16_t* drop,
                   std::uint16_t* out, std::int32_t count, std::uint32_t reciprocal) {
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(sums, add, drop, out, bulk, reciprocal);
  if (count > bulk) {
    ColumnStep_C(sums + bulk, add + bulk, drop + bulk, out + bulk, count - bulk, reciprocal);
  }
}

template <auto Kernel, std::int32_t Step>
void CompositeShadowAny(IntermediatePixel* row, const std::uint16_t* cover, std::int32_t count,
                        const IntermediatePixel& tint) {
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(row, cover, bulk, tint);
  if (count > bulk) CompositeShadowRow_C(row + bulk, cover + bulk, count - bulk, tint);
}

}  // namespace trelm::engine
