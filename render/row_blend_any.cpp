// Any wrappers: the kernel runs on the bulk of the row, then once more on a zeroed stack copy of
// the tail, of which only the valid pixels are copied back. No kernel reads or writes past the
// end of a row.
#include <cstring>

#include "render/row_blend.h"

namespace {

template <BlendRowFunction Kernel, int Step>
inline void BlendRowUnderAny(IntermediatePixel* destination, const SourcePixel* source,
                             std::int32_t count) {
  static_assert((Step & (Step - 1)) == 0, "the step is a power of two");
  if (count <= 0) return;
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(destination, source, bulk);
  const std::int32_t rest = count - bulk;
  if (rest == 0) return;
  IntermediatePixel tailDestination[Step] = {};
  SourcePixel tailSource[Step] = {};
  static_assert(sizeof(tailDestination) >= sizeof(IntermediatePixel) * (Step - 1));
  std::memcpy(tailDestination, destination + bulk, rest * sizeof(IntermediatePixel));
  std::memcpy(tailSource, source + bulk, rest * sizeof(SourcePixel));
  Kernel(tailDestination, tailSource, Step);
  std::memcpy(destination + bulk, tailDestination, rest * sizeof(IntermediatePixel));
}

}  // namespace

#if defined(HAS_BLENDROWUNDERPACKED_MMX)
void BlendRowUnderPacked_Any_MMX(IntermediatePixel* destination, const SourcePixel* source,
                                 std::int32_t count) {
  BlendRowUnderAny<BlendRowUnderPacked_MMX, 2>(destination, source, count);
}
#endif
#if defined(HAS_BLENDROWUNDERPACKED_SSE2)
void BlendRowUnderPacked_Any_SSE2(IntermediatePixel* destination, const SourcePixel* source,
                                  std::int32_t count) {
  BlendRowUnderAny<BlendRowUnderPacked_SSE2, 2>(destination, source, count);
}
#endif
#if defined(HAS_BLENDROWUNDERPACKED_AVX2)
void BlendRowUnderPacked_Any_AVX2(IntermediatePixel* destination, const SourcePixel* source,
                                  std::int32_t count) {
  BlendRowUnderAny<BlendRowUnderPacked_AVX2, 4>(destination, source, count);
}
#endif
