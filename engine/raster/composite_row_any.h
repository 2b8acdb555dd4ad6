// Any forms of the composite kernels: the bare kernel on the bulk of the row, a multiple of its
// step, and the rest either through the _C kernel or through the bare kernel once more, on a
// stack copy of the rest padded with pixels of coverage 0 (which a kernel leaves as they are), of
// which only the valid pixels are copied back. Both give the same bytes, so the split does not
// show.
#pragma once

#include <cstdint>
#include <cstring>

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

// For rows of short spans (glyph rows, the cells where edges cross a row), whose rest is a large
// share of the row.
template <auto Kernel, std::int32_t Step, typename Coverage>
void CoverageRowAnyPadded(IntermediatePixel* row, const Coverage* coverage, std::int32_t count,
                          const IntermediatePixel& paint) {
  static_assert((Step & (Step - 1)) == 0, "the step is a power of two");
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(row, coverage, bulk, paint);
  const std::int32_t rest = count - bulk;
  if (rest <= 0) return;
  IntermediatePixel tailRow[Step] = {};
  Coverage tailCoverage[Step] = {};
  std::memcpy(tailRow, row + bulk, sizeof(IntermediatePixel) * rest);
  std::memcpy(tailCoverage, coverage + bulk, sizeof(Coverage) * rest);
  Kernel(tailRow, tailCoverage, Step, paint);
  std::memcpy(row + bulk, tailRow, sizeof(IntermediatePixel) * rest);
}

}  // namespace trelm::engine
