// Any forms of the gradient row kernels: the bare kernel on the bulk of the run, a multiple of its
// step, and the _C kernel on the rest, with the run's pattern turned to where the rest begins.
// Both give the same bytes, so the split does not show.
#pragma once

#include <cstdint>

#include "engine/paint/gradient_row.h"

namespace trelm::engine {

// Entry 0 of `out` becomes the pattern's entry for pixel `by`, so a kernel that starts counting at
// 0 there carries on in phase: by = 12 starts at pattern[4]. `out` must not overlap `pattern`,
// which is still read after the first write.
template <typename T>
void RotatePattern(const T* pattern, std::int32_t by, T* out) {
  for (std::int32_t i = 0; i < 8; ++i) out[i] = pattern[(i + by) & 7];
}

template <auto Kernel, auto Rest, std::int32_t Step>
void LinearRowAny(IntermediatePixel* out, std::int32_t count, std::int32_t position,
                  std::int32_t step, const std::uint16_t* dither, const IntermediatePixel* ramp) {
  // Clearing low bits rounds down to a multiple of Step only when Step is a power of two.
  static_assert((Step & (Step - 1)) == 0 && Step <= 8, "the step is a power of two up to 8");
  // With Step 8, a count of 13 gives a bulk of 8 and a rest of 5; a count of 5 gives a bulk of 0
  // and goes wholly to Rest.
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(out, bulk, position, step, dither, ramp);
  if (count == bulk) return;
  std::uint16_t turned[8];
  RotatePattern(dither, bulk, turned);
  // The position of pixel `bulk`, computed unsigned because signed overflow is undefined while
  // this must wrap at 32 bits like the kernels' own positions. From position 100 with step 10, a
  // bulk of 8 starts the rest at 180.
  const std::uint32_t start = static_cast<std::uint32_t>(position) +
                              static_cast<std::uint32_t>(bulk) * static_cast<std::uint32_t>(step);
  Rest(out + bulk, count - bulk, static_cast<std::int32_t>(start), step, turned, ramp);
}

template <auto Kernel, auto Rest, std::int32_t Step>
void RadialRowAny(IntermediatePixel* out, std::int32_t x, std::int32_t count, const RadialRow& row,
                  const std::uint16_t* dither, const IntermediatePixel* ramp) {
  static_assert((Step & (Step - 1)) == 0 && Step <= 8, "the step is a power of two up to 8");
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(out, x, bulk, row, dither, ramp);
  if (count == bulk) return;
  std::uint16_t turned[8];
  RotatePattern(dither, bulk, turned);
  // Only the column moves on. The row's geometry stays as it is, because each pixel's position is
  // computed from its own column and not from the pixel before.
  Rest(out + bulk, x + bulk, count - bulk, row, turned, ramp);
}

template <auto Kernel, auto Rest, std::int32_t Step>
void PatternRowAny(IntermediatePixel* row, std::int32_t count, const IntermediatePixel* pattern) {
  static_assert((Step & (Step - 1)) == 0 && Step <= 8, "the step is a power of two up to 8");
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(row, bulk, pattern);
  if (count == bulk) return;
  // Here the pattern holds whole pixels, so the colours themselves are turned, not a dither.
  IntermediatePixel turned[8];
  RotatePattern(pattern, bulk, turned);
  Rest(row + bulk, count - bulk, turned);
}

template <auto Kernel, auto Rest, std::int32_t Step>
void DitherRowAny(IntermediatePixel* out, const IntermediatePixel* entries, std::int32_t count,
                  const std::uint16_t* dither) {
  static_assert((Step & (Step - 1)) == 0 && Step <= 8, "the step is a power of two up to 8");
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(out, entries, bulk, dither);
  if (count == bulk) return;
  std::uint16_t turned[8];
  RotatePattern(dither, bulk, turned);
  // The entries belong to single pixels and advance with `out`, while the dither repeats every
  // eight and is turned instead.
  Rest(out + bulk, entries + bulk, count - bulk, turned);
}

template <auto Kernel, auto Rest, std::int32_t Step>
void DitherOverAny(IntermediatePixel* row, const IntermediatePixel* entries, std::int32_t count,
                   std::uint16_t coverage, const std::uint16_t* dither) {
  static_assert((Step & (Step - 1)) == 0 && Step <= 8, "the step is a power of two up to 8");
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(row, entries, bulk, coverage, dither);
  if (count == bulk) return;
  std::uint16_t turned[8];
  RotatePattern(dither, bulk, turned);
  // Compositing reads the row it writes, so the two parts must meet at `bulk` without overlapping:
  // a pixel covered by both would be blended twice. The coverage is the same for the whole run.
  Rest(row + bulk, entries + bulk, count - bulk, coverage, turned);
}

}  // namespace trelm::engine
