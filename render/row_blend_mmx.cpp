// Packed row blend with MMX on 32-bit x86: one pixel per 64-bit register, two per step.
#include "render/row_blend.h"

#if defined(HAS_BLENDROWUNDERPACKED_MMX)
#include <mmintrin.h>

#include "render/simd_access.h"

namespace {

__attribute__((target("mmx"), always_inline)) inline __m64 BlendPixel(__m64 d, __m64 s) {
  const __m64 full = _mm_set1_pi16(0x7FFF);
  const __m64 colourMask = _mm_set_pi16(0, 0x7FFF, 0x7FFF, 0x7FFF);
  const __m64 alphaMask = _mm_set_pi16(0x7FFF, 0, 0, 0);
  // Plain MMX has only the signed high product; see the SSE2 kernel for the correction.
  const __m64 t = _mm_sub_pi16(full, d);
  const __m64 lo = _mm_mullo_pi16(t, s);
  const __m64 hi = _mm_add_pi16(_mm_mulhi_pi16(t, s), _mm_and_si64(t, _mm_srai_pi16(s, 15)));
  __m64 a = _mm_or_si64(_mm_slli_pi16(hi, 1), _mm_srli_pi16(lo, 15));
  a = _mm_unpackhi_pi16(a, a);  // lanes 2, 2, 3, 3
  a = _mm_unpackhi_pi32(a, a);  // lane 3 everywhere
  const __m64 colour = _mm_and_si64(_mm_slli_pi16(_mm_mulhi_pi16(a, s), 1), colourMask);
  return _mm_adds_pi16(d, _mm_or_si64(colour, _mm_and_si64(a, alphaMask)));
}

}  // namespace

__attribute__((target("mmx"))) void BlendRowUnderPacked_MMX(IntermediatePixel* destination,
                                                            const SourcePixel* source,
                                                            std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += 2) {
    __m64* d = trelm::render::VectorAt<__m64>(destination + i);
    const __m64* s = trelm::render::VectorAt<__m64>(source + i);
    d[0] = BlendPixel(d[0], s[0]);
    d[1] = BlendPixel(d[1], s[1]);
  }
  _mm_empty();
}

#endif
