// Output conversion with SSE2: one pixel per register of four single-precision lanes.
#include "render/convert_output.h"

#if defined(HAS_CONVERTROWTOOUTPUT_SSE2)
#include <emmintrin.h>

#include "render/simd_access.h"

namespace {

// Quotients of one pixel (four 32-bit lanes c0, c1, c2, a). The colour lanes divide c * 256 by a,
// or by 32768 when a is 0 (c >> 7); the alpha lane divides a * 256 by 32768 (a >> 7).
__attribute__((target("sse2"), always_inline)) inline __m128i Quotients(__m128i pixel) {
  const __m128i alphaLane = _mm_set_epi32(-1, 0, 0, 0);
  const __m128i scaleDivisor = _mm_set1_epi32(32768);
  const __m128i a = _mm_shuffle_epi32(pixel, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i useScale = _mm_or_si128(_mm_cmpeq_epi32(a, _mm_setzero_si128()), alphaLane);
  const __m128i divisor =
      _mm_or_si128(_mm_and_si128(useScale, scaleDivisor), _mm_andnot_si128(useScale, a));
  const __m128 numerator = _mm_mul_ps(_mm_cvtepi32_ps(pixel), _mm_set1_ps(256.0f));
  return _mm_cvttps_epi32(_mm_div_ps(numerator, _mm_cvtepi32_ps(divisor)));
}

}  // namespace

TRELM_SSE_ENTRY __attribute__((target("sse2"))) void ConvertRowToOutput_SSE2(
    const IntermediatePixel* source, OutputPixel* destination, std::int32_t count) {
  const __m128i zero = _mm_setzero_si128();
  for (std::int32_t i = 0; i < count; i += 4) {
    const __m128i p01 = _mm_loadu_si128(trelm::render::VectorAt<__m128i>(source + i));
    const __m128i p23 = _mm_loadu_si128(trelm::render::VectorAt<__m128i>(source + i + 2));
    const __m128i q0 = Quotients(_mm_unpacklo_epi16(p01, zero));
    const __m128i q1 = Quotients(_mm_unpackhi_epi16(p01, zero));
    const __m128i q2 = Quotients(_mm_unpacklo_epi16(p23, zero));
    const __m128i q3 = Quotients(_mm_unpackhi_epi16(p23, zero));
    // Saturating packs clamp every quotient above 255 to 255.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
    _mm_storeu_si128(trelm::render::VectorAt<__m128i>(destination + i), bytes);
  }
}

#endif
