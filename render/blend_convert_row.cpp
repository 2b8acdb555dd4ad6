/*
 * Lets the fixed-step fused kernels handle rows of any length, and picks the kernel to use. The
 * longest multiple of the step goes straight to the kernel, and the remaining pixels pass through
 * padded stack buffers, so nothing beyond the row is read or written. The choice follows the
 * separate blend and conversion choices, so the fused pass stands in only for a matching pair of
 * them.
 */
#include "render/blend_convert_row.h"

#include <cstring>

#include "render/cpu_id.h"

namespace {

// Any wrapper: the kernel on the bulk, then on a zeroed stack copy of the tail, of which only
// the valid outputs are copied back; the tail's own pixels are cleared here.
template <BlendConvertRowFunction Kernel, int Step>
inline void BlendConvertRowAny(IntermediatePixel* source, OutputPixel* destination,
                               std::int32_t count, SourcePixel background, OutputPixel clear) {
  static_assert((Step & (Step - 1)) == 0, "the step is a power of two");
  if (count <= 0) return;
  // Clearing the low bits rounds down to a multiple of the step: with a step of 8, a count of 13
  // gives a bulk of 8 and a rest of 5.
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(source, destination, bulk, background, clear);
  const std::int32_t rest = count - bulk;
  if (rest == 0) return;
  IntermediatePixel tailSource[Step] = {};
  OutputPixel tailDestination[Step] = {};
  std::memcpy(tailSource, source + bulk, rest * sizeof(IntermediatePixel));
  // The kernel runs a full step here. The zero padding after the tail yields outputs too, but they
  // stay in the stack buffer.
  Kernel(tailSource, tailDestination, Step, background, clear);
  std::memcpy(destination + bulk, tailDestination, rest * sizeof(OutputPixel));
  // The kernel cleared only the stack copy, so without this the tail would keep its pixels in the
  // intermediate buffer.
  std::memset(source + bulk, 0, rest * sizeof(IntermediatePixel));
}

}  // namespace

#if defined(HAS_BLENDCONVERTROW_SSE2)
void BlendConvertRow_Any_SSE2(IntermediatePixel* source, OutputPixel* destination,
                              std::int32_t count, SourcePixel background, OutputPixel clear) {
  BlendConvertRowAny<BlendConvertRow_SSE2, 4>(source, destination, count, background, clear);
}
#endif
#if defined(HAS_BLENDCONVERTROW_AVX2)
void BlendConvertRow_Any_AVX2(IntermediatePixel* source, OutputPixel* destination,
                              std::int32_t count, SourcePixel background, OutputPixel clear) {
  BlendConvertRowAny<BlendConvertRow_AVX2, 8>(source, destination, count, background, clear);
}
#endif

BlendConvertRowFunction ChooseBlendConvertRow() {
  const BlendRowFunction blend = ChooseRowBlend();
  const ConvertRowFunction convert = ChooseConvertRow();
#if defined(HAS_BLENDCONVERTROW_AVX2)
  // Both pointers must match: a different blend or a mixed pair falls through to the next test and
  // finally to null.
  if (blend == BlendRowUnderPacked_Any_AVX2 && convert == ConvertRowToOutput_Any_AVX2) {
    return BlendConvertRow_Any_AVX2;
  }
#endif
#if defined(HAS_BLENDCONVERTROW_SSE2)
  if (blend == BlendRowUnderPacked_Any_SSE2 && convert == ConvertRowToOutput_Any_SSE2) {
    return BlendConvertRow_Any_SSE2;
  }
#endif
  (void)blend;
  (void)convert;
  return nullptr;
}
