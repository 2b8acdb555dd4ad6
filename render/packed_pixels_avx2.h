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

// Quotients of one colour channel of eight pixels (32-bit lanes) by their divisors (as single
// precision): c * 256 is below 2^24, exact in single precision.
__attribute__((target("avx2"), always_inline)) inline __m256i ChannelQuotients_AVX2(
    __m256i channel, __m256 divisor) {
  return _mm256_cvttps_epi32(
      _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_slli_epi32(channel, 8)), divisor));
}

// Eight intermediate pixels (two registers) as eight output pixels, by division: each colour
// channel by its pixel's alpha, or by 32768 where that is 0 (c >> 7); the alpha byte a >> 7. The
// channels are taken apart into one register each, with pixels in the order 0 1 4 5 | 2 3 6 7,
// and the bytes put back together by one shuffle within 128-bit halves and one permutation of
// 64-bit pairs. Saturating packs give the clamp to 255.
__attribute__((target("avx2"), always_inline)) inline __m256i ConvertEight_AVX2(__m256i p0123,
                                                                                __m256i p4567) {
  const __m256i zero = _mm256_setzero_si256();
  // Per 128-bit half (pixels 0 1 | 2 3 with 4 5 | 6 7): c0 c1 of four pixels, then c2 a.
  const __m256i t0 = _mm256_unpacklo_epi16(p0123, p4567);
  const __m256i t1 = _mm256_unpackhi_epi16(p0123, p4567);
  const __m256i u0 = _mm256_unpacklo_epi16(t0, t1);
  const __m256i u1 = _mm256_unpackhi_epi16(t0, t1);
  const __m256i alpha = _mm256_unpackhi_epi16(u1, zero);
  const __m256 divisor = _mm256_cvtepi32_ps(
      _mm256_blendv_epi8(alpha, _mm256_set1_epi32(32768), _mm256_cmpeq_epi32(alpha, zero)));
  const __m256i q0 = ChannelQuotients_AVX2(_mm256_unpacklo_epi16(u0, zero), divisor);
  const __m256i q1 = ChannelQuotients_AVX2(_mm256_unpackhi_epi16(u0, zero), divisor);
  const __m256i q2 = ChannelQuotients_AVX2(_mm256_unpacklo_epi16(u1, zero), divisor);
  // Bytes per half: c0 of four pixels, c1, c2, alpha; then pixel by pixel.
  const __m256i planes = _mm256_packus_epi16(_mm256_packs_epi32(q0, q1),
                                             _mm256_packs_epi32(q2, _mm256_srli_epi32(alpha, 7)));
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                              0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm256_permute4x64_epi64(_mm256_shuffle_epi8(planes, interleave), _MM_SHUFFLE(3, 1, 2, 0));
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
