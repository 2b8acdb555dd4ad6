// Output conversion with AVX2: two pixels per register of eight single-precision lanes.
#include "render/convert_output.h"

#if defined(HAS_CONVERTROWTOOUTPUT_AVX2)
#include <immintrin.h>

#include "render/simd_access.h"

namespace {

// Quotients of two pixels, one per 128-bit half; see the SSE2 kernel.
__attribute__((target("avx2"), always_inline)) inline __m256i Quotients(__m128i twoPixels) {
  const __m256i alphaLane = _mm256_set_epi32(-1, 0, 0, 0, -1, 0, 0, 0);
  const __m256i scaleDivisor = _mm256_set1_epi32(32768);
  const __m256i pixel = _mm256_cvtepu16_epi32(twoPixels);
  const __m256i a = _mm256_shuffle_epi32(pixel, _MM_SHUFFLE(3, 3, 3, 3));
  const __m256i useScale =
      _mm256_or_si256(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()), alphaLane);
  const __m256i divisor = _mm256_blendv_epi8(a, scaleDivisor, useScale);
  const __m256 numerator = _mm256_mul_ps(_mm256_cvtepi32_ps(pixel), _mm256_set1_ps(256.0f));
  return _mm256_cvttps_epi32(_mm256_div_ps(numerator, _mm256_cvtepi32_ps(divisor)));
}

}  // namespace

TRELM_SSE_ENTRY __attribute__((target("avx2"))) void ConvertRowToOutput_AVX2(
    const IntermediatePixel* source, OutputPixel* destination, std::int32_t count) {
  const __m256i order = _mm256_set_epi32(7, 3, 6, 2, 5, 1, 4, 0);
  for (std::int32_t i = 0; i < count; i += 8) {
    const __m256i p0123 = _mm256_loadu_si256(trelm::render::VectorAt<__m256i>(source + i));
    const __m256i p4567 = _mm256_loadu_si256(trelm::render::VectorAt<__m256i>(source + i + 4));
    const __m256i q01 = Quotients(_mm256_castsi256_si128(p0123));
    const __m256i q23 = Quotients(_mm256_extracti128_si256(p0123, 1));
    const __m256i q45 = Quotients(_mm256_castsi256_si128(p4567));
    const __m256i q67 = Quotients(_mm256_extracti128_si256(p4567, 1));
    // Packs work within 128-bit halves: the bytes come out as pixels 0 2 4 6 | 1 3 5 7 and are
    // put back in order by one permutation of 32-bit pixels.
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(q01, q23), _mm256_packs_epi32(q45, q67));
    _mm256_storeu_si256(trelm::render::VectorAt<__m256i>(destination + i),
                        _mm256_permutevar8x32_epi32(bytes, order));
  }
}

#endif
