// The lane arithmetic of the AVX2 kernels (see packed_pixels_sse2.h), four pixels per register.
#pragma once

#include <immintrin.h>

namespace trelm::render {

__attribute__((target("avx2"), always_inline)) inline __m256i BlendUnderPacked_AVX2(__m256i d,
                                                                                    __m256i s) {
  const __m256i full = _mm256_set1_epi16(0x7FFF);
  const __m256i colourMask = _mm256_set1_epi64x(0x00007FFF7FFF7FFFll);
  const __m256i alphaMask = _mm256_set1_epi64x(0x7FFF000000000000ll);
  const __m256i t = _mm256_sub_epi16(full, d);
  const __m256i lo = _mm256_mullo_epi16(t, s);
  const __m256i hi =
      _mm256_add_epi16(_mm256_mulhi_epi16(t, s), _mm256_and_si256(t, _mm256_srai_epi16(s, 15)));
  __m256i a = _mm256_or_si256(_mm256_slli_epi16(hi, 1), _mm256_srli_epi16(lo, 15));
  a = _mm256_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
  a = _mm256_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
  const __m256i colour =
      _mm256_and_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(a, s), 1), colourMask);
  const __m256i increment = _mm256_or_si256(colour, _mm256_and_si256(a, alphaMask));
  return _mm256_adds_epi16(d, increment);
}

// Quotients of two pixels, one per 128-bit half.
__attribute__((target("avx2"), always_inline)) inline __m256i OutputQuotients_AVX2(
    __m128i twoPixels) {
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

// Eight intermediate pixels (two registers) as eight output pixels, by division. Packs work
// within 128-bit halves: the bytes come out as pixels 0 2 4 6 | 1 3 5 7 and are put back in order
// by one permutation of 32-bit pixels.
__attribute__((target("avx2"), always_inline)) inline __m256i ConvertEight_AVX2(__m256i p0123,
                                                                                __m256i p4567) {
  const __m256i order = _mm256_set_epi32(7, 3, 6, 2, 5, 1, 4, 0);
  const __m256i q01 = OutputQuotients_AVX2(_mm256_castsi256_si128(p0123));
  const __m256i q23 = OutputQuotients_AVX2(_mm256_extracti128_si256(p0123, 1));
  const __m256i q45 = OutputQuotients_AVX2(_mm256_castsi256_si128(p4567));
  const __m256i q67 = OutputQuotients_AVX2(_mm256_extracti128_si256(p4567, 1));
  const __m256i bytes =
      _mm256_packus_epi16(_mm256_packs_epi32(q01, q23), _mm256_packs_epi32(q45, q67));
  return _mm256_permutevar8x32_epi32(bytes, order);
}

// Eight pixels that all have alpha 0x7FFF: c * 256 / 0x7FFF truncated is c >> 7 for c below
// 0x7FFF, and 255 from 0x7FFF on, which is min(c, 0x7FFF) >> 7; the alpha byte is 255 alike. The
// pack keeps 128-bit halves apart, giving pixels 0 1 4 5 | 2 3 6 7, which one permutation of
// 64-bit pairs puts back in order.
__attribute__((target("avx2"), always_inline)) inline __m256i ConvertEightOpaque_AVX2(
    __m256i p0123, __m256i p4567) {
  const __m256i full = _mm256_set1_epi16(0x7FFF);
  const __m256i bytes = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_min_epu16(p0123, full), 7),
                                            _mm256_srli_epi16(_mm256_min_epu16(p4567, full), 7));
  return _mm256_permute4x64_epi64(bytes, _MM_SHUFFLE(3, 1, 2, 0));
}

// True when all eight pixels have alpha 0x7FFF.
__attribute__((target("avx2"), always_inline)) inline bool AllOpaque_AVX2(__m256i p0123,
                                                                          __m256i p4567) {
  const __m256i full = _mm256_set1_epi16(0x7FFF);
  const __m256i both =
      _mm256_and_si256(_mm256_cmpeq_epi16(p0123, full), _mm256_cmpeq_epi16(p4567, full));
  // The bytes of lanes 3 and 7 of each half.
  const auto alphaBytes = static_cast<int>(0xC0C0C0C0u);
  return (_mm256_movemask_epi8(both) & alphaBytes) == alphaBytes;
}

}  // namespace trelm::render
