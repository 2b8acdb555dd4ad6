// The exact 0..0x7FFF scale arithmetic of the kernels on 16-bit lanes. For a, b in 0..0x7FFF the
// product x = a * b has H = x >> 15 below 2^15 and L = x & 0x7FFF, so
//   x / 0x7FFF truncated = (x + H + 1) >> 15 = H + ((L + H + 1) >> 15)
// where L + H + 1 fits in 16 bits: no 32-bit lane is needed.
#pragma once

#include <cstring>

#include "engine/raster/composite_row.h"

#if defined(HAS_COMPOSITEROW_SSE2)
#include <emmintrin.h>
#endif
#if defined(HAS_COMPOSITEROW_AVX2)
#include <immintrin.h>
#endif

namespace trelm::engine::simd {

#if defined(HAS_COMPOSITEROW_SSE2)
__attribute__((target("sse2"), always_inline)) inline __m128i MulDivScale(__m128i a, __m128i b) {
  const __m128i lo = _mm_mullo_epi16(a, b);
  const __m128i high =
      _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epu16(a, b), 1), _mm_srli_epi16(lo, 15));
  const __m128i low = _mm_and_si128(lo, _mm_set1_epi16(0x7FFF));
  const __m128i carry =
      _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(low, high), _mm_set1_epi16(1)), 15);
  return _mm_add_epi16(high, carry);
}

// One pixel in both halves of a register.
__attribute__((target("sse2"), always_inline)) inline __m128i PixelPair(
    const IntermediatePixel& p) {
  long long bits = 0;
  std::memcpy(&bits, &p, sizeof(bits));
  return _mm_set1_epi64x(bits);
}

// Each pixel's alpha in its four lanes.
__attribute__((target("sse2"), always_inline)) inline __m128i BroadcastAlpha(__m128i pixels) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, _MM_SHUFFLE(3, 3, 3, 3)),
                             _MM_SHUFFLE(3, 3, 3, 3));
}

// over(d, s) for two pixels.
__attribute__((target("sse2"), always_inline)) inline __m128i Over(__m128i d, __m128i s) {
  const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(0x7FFF), BroadcastAlpha(s));
  return _mm_add_epi16(s, MulDivScale(d, keep));
}
#endif

#if defined(HAS_COMPOSITEROW_AVX2)
__attribute__((target("avx2"), always_inline)) inline __m256i MulDivScale(__m256i a, __m256i b) {
  const __m256i lo = _mm256_mullo_epi16(a, b);
  const __m256i high =
      _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epu16(a, b), 1), _mm256_srli_epi16(lo, 15));
  const __m256i low = _mm256_and_si256(lo, _mm256_set1_epi16(0x7FFF));
  const __m256i carry =
      _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(low, high), _mm256_set1_epi16(1)), 15);
  return _mm256_add_epi16(high, carry);
}

__attribute__((target("avx2"), always_inline)) inline __m256i PixelQuad(
    const IntermediatePixel& p) {
  long long bits = 0;
  std::memcpy(&bits, &p, sizeof(bits));
  return _mm256_set1_epi64x(bits);
}

__attribute__((target("avx2"), always_inline)) inline __m256i BroadcastAlpha(__m256i pixels) {
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(pixels, _MM_SHUFFLE(3, 3, 3, 3)),
                                _MM_SHUFFLE(3, 3, 3, 3));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Over(__m256i d, __m256i s) {
  const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(0x7FFF), BroadcastAlpha(s));
  return _mm256_add_epi16(s, MulDivScale(d, keep));
}
#endif

}  // namespace trelm::engine::simd
