// The exact 0..0x7FFF scale arithmetic of the kernels on 16-bit lanes. For a, b in 0..0x7FFF the
// product x = a * b has H = x >> 15 below 2^15 and L = x & 0x7FFF, so
//   x / 0x7FFF truncated = (x + H + 1) >> 15 = H + ((L + H + 1) >> 15)
// No 32-bit lane is needed: with a2 = 2 a (below 2^16) the unsigned 16-bit products give
// H = mulhi(a2, b) and L = mullo(a2, b) >> 1, and (L + H + 1) >> 15 is avg(L, H) >> 14, where
// avg(L, H) = (L + H + 1) >> 1 is the rounding average, formed without overflow.
#pragma once

#include <cstdint>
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
// a * b / 0x7FFF truncated from a2 = 2 a: for a factor doubled once, outside a loop.
__attribute__((target("sse2"), always_inline)) inline __m128i MulDivScaleDoubled(__m128i a2,
                                                                                 __m128i b) {
  const __m128i high = _mm_mulhi_epu16(a2, b);
  const __m128i low = _mm_srli_epi16(_mm_mullo_epi16(a2, b), 1);
  return _mm_add_epi16(high, _mm_srli_epi16(_mm_avg_epu16(low, high), 14));
}

// a * b / 0x7FFF truncated.
__attribute__((target("sse2"), always_inline)) inline __m128i MulDivScale(__m128i a, __m128i b) {
  return MulDivScaleDoubled(_mm_add_epi16(a, a), b);
}

// One pixel in both halves of a register.
__attribute__((target("sse2"), always_inline)) inline __m128i PixelPair(
    const IntermediatePixel& p) {
  long long bits = 0;
  std::memcpy(&bits, &p, sizeof(bits));
  return _mm_set1_epi64x(bits);
}

// How far ahead of a pixel the per-pixel source kernels ask for the row and the sources (and the
// rows after them). A full-screen row and its sources come from memory or the second-level cache;
// without the early ask, the misses of one queue behind those of the other (a translucent
// full-screen gradient or image costs about 1.5 times less).
inline constexpr std::uintptr_t kRowPrefetch = 8192;

// Asks for the cache line kRowPrefetch bytes ahead of the row. An ask for the cache never faults,
// so it may point past the end of the canvas.
__attribute__((target("sse2"), always_inline)) inline void PrefetchAhead(
    const IntermediatePixel* row) {
  _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(row) + kRowPrefetch),
               _MM_HINT_T0);
}

// The same for the row and for its sources.
__attribute__((target("sse2"), always_inline)) inline void PrefetchAhead(
    const IntermediatePixel* row, const IntermediatePixel* sources) {
  PrefetchAhead(row);
  PrefetchAhead(sources);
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
__attribute__((target("avx2"), always_inline)) inline __m256i MulDivScaleDoubled(__m256i a2,
                                                                                 __m256i b) {
  const __m256i high = _mm256_mulhi_epu16(a2, b);
  const __m256i low = _mm256_srli_epi16(_mm256_mullo_epi16(a2, b), 1);
  return _mm256_add_epi16(high, _mm256_srli_epi16(_mm256_avg_epu16(low, high), 14));
}

__attribute__((target("avx2"), always_inline)) inline __m256i MulDivScale(__m256i a, __m256i b) {
  return MulDivScaleDoubled(_mm256_add_epi16(a, a), b);
}

__attribute__((target("avx2"), always_inline)) inline __m256i PixelQuad(
    const IntermediatePixel& p) {
  long long bits = 0;
  std::memcpy(&bits, &p, sizeof(bits));
  return _mm256_set1_epi64x(bits);
}

// Each pixel's alpha in its four lanes, in one byte shuffle (the two word shuffles of SSE2 take
// the same execution ports twice).
__attribute__((target("avx2"), always_inline)) inline __m256i BroadcastAlpha(__m256i pixels) {
  return _mm256_shuffle_epi8(
      pixels, _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7,
                               6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Over(__m256i d, __m256i s) {
  const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(0x7FFF), BroadcastAlpha(s));
  return _mm256_add_epi16(s, MulDivScale(d, keep));
}
#endif

}  // namespace trelm::engine::simd
