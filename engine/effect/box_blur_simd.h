// Vector forms of the blur's mean and of packing 32-bit lanes to 16 bits.
#pragma once

#include "engine/effect/box_blur.h"

#if defined(HAS_BOXBLUR_SSE2)
#include <emmintrin.h>
#endif
#if defined(HAS_BOXBLUR_AVX2)
#include <immintrin.h>
#endif

namespace trelm::engine::simd {

#if defined(HAS_BOXBLUR_SSE2)
// mean() of four sums: the 64-bit products of the even and the odd lanes, their high halves.
__attribute__((target("sse2"), always_inline)) inline __m128i Mean(__m128i sums,
                                                                   __m128i reciprocal) {
  const __m128i even = _mm_mul_epu32(sums, reciprocal);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(sums, 32), reciprocal);
  return _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, _mm_set_epi32(-1, 0, -1, 0)));
}

// The low 16 bits of eight 32-bit lanes, in order: sign-extended from 16 bits, so that the
// saturating pack keeps them whole.
__attribute__((target("sse2"), always_inline)) inline __m128i PackLow16(__m128i low, __m128i high) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                         _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
}
#endif

#if defined(HAS_BOXBLUR_AVX2)
__attribute__((target("avx2"), always_inline)) inline __m256i Mean(__m256i sums,
                                                                   __m256i reciprocal) {
  const __m256i even = _mm256_mul_epu32(sums, reciprocal);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(sums, 32), reciprocal);
  return _mm256_or_si256(_mm256_srli_epi64(even, 32),
                         _mm256_and_si256(odd, _mm256_set1_epi64x(-4294967296ll)));
}

// As the SSE2 form for sixteen lanes; the pack works within 128-bit halves, so the quarters
// are put back in order after it.
__attribute__((target("avx2"), always_inline)) inline __m256i PackLow16(__m256i low, __m256i high) {
  const __m256i packed = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(low, 16), 16),
                                            _mm256_srai_epi32(_mm256_slli_epi32(high, 16), 16));
  return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
}
#endif

}  // namespace trelm::engine::simd
