// The lane arithmetic of the SSE2 kernels, shared by the row blend, the conversion and the fused
// blend-and-convert: the packed blend of row_blend.h and the exact quotients of convert_output.h.
#pragma once

#include <emmintrin.h>

namespace trelm::render {

// Two intermediate pixels `d` with source pixels `s` blended under them, packed arithmetic.
__attribute__((target("sse2"), always_inline)) inline __m128i BlendUnderPacked_SSE2(__m128i d,
                                                                                    __m128i s) {
  const __m128i full = _mm_set1_epi16(0x7FFF);
  const __m128i colourMask = _mm_set_epi16(0, 0x7FFF, 0x7FFF, 0x7FFF, 0, 0x7FFF, 0x7FFF, 0x7FFF);
  const __m128i alphaMask = _mm_set_epi16(0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0);
  // A = ((0x7FFF - d.alpha) * s.alpha) >> 15 in 32 bits, low half kept. The signed high half
  // is corrected by t where s.alpha has its top bit set, which gives the signed x unsigned one.
  const __m128i t = _mm_sub_epi16(full, d);
  const __m128i lo = _mm_mullo_epi16(t, s);
  const __m128i hi = _mm_add_epi16(_mm_mulhi_epi16(t, s), _mm_and_si128(t, _mm_srai_epi16(s, 15)));
  __m128i a = _mm_or_si128(_mm_slli_epi16(hi, 1), _mm_srli_epi16(lo, 15));
  a = _mm_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
  a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
  const __m128i colour = _mm_and_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, s), 1), colourMask);
  const __m128i increment = _mm_or_si128(colour, _mm_and_si128(a, alphaMask));
  return _mm_adds_epi16(d, increment);
}

// Quotients of one colour channel of four pixels (32-bit lanes) by their divisors (as single
// precision). A single-precision quotient of c * 256 (below 2^24, exact) by a divisor below 2^16
// never rounds across an integer, so truncating it gives the integer quotient.
__attribute__((target("sse2"), always_inline)) inline __m128i ChannelQuotients_SSE2(
    __m128i channel, __m128 divisor) {
  return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_slli_epi32(channel, 8)), divisor));
}

// Four intermediate pixels (two registers) as four output pixels, by division: each colour
// channel by its pixel's alpha, or by 32768 where that is 0 (c >> 7); the alpha byte a >> 7. The
// channels are taken apart into one register each, and the bytes put back together by two
// interleaves; saturating packs clamp every quotient above 255 to 255.
__attribute__((target("sse2"), always_inline)) inline __m128i ConvertFour_SSE2(__m128i p01,
                                                                               __m128i p23) {
  const __m128i zero = _mm_setzero_si128();
  // c0 c1 of the four pixels, then c2 a.
  const __m128i t0 = _mm_unpacklo_epi16(p01, p23);
  const __m128i t1 = _mm_unpackhi_epi16(p01, p23);
  const __m128i u0 = _mm_unpacklo_epi16(t0, t1);
  const __m128i u1 = _mm_unpackhi_epi16(t0, t1);
  const __m128i alpha = _mm_unpackhi_epi16(u1, zero);
  const __m128i clear = _mm_cmpeq_epi32(alpha, zero);
  const __m128 divisor = _mm_cvtepi32_ps(
      _mm_or_si128(_mm_and_si128(clear, _mm_set1_epi32(32768)), _mm_andnot_si128(clear, alpha)));
  const __m128i q0 = ChannelQuotients_SSE2(_mm_unpacklo_epi16(u0, zero), divisor);
  const __m128i q1 = ChannelQuotients_SSE2(_mm_unpackhi_epi16(u0, zero), divisor);
  const __m128i q2 = ChannelQuotients_SSE2(_mm_unpacklo_epi16(u1, zero), divisor);
  // Bytes: c0 of the four pixels, c2, c1, alpha; then c0 c1 and c2 a of each pixel side by side,
  // then pixel by pixel.
  const __m128i planes =
      _mm_packus_epi16(_mm_packs_epi32(q0, q2), _mm_packs_epi32(q1, _mm_srli_epi32(alpha, 7)));
  const __m128i pairs = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 8));
  return _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8));
}

// Unsigned 16-bit minimum.
__attribute__((target("sse2"), always_inline)) inline __m128i MinU16_SSE2(__m128i a, __m128i b) {
  return _mm_sub_epi16(a, _mm_subs_epu16(a, b));
}

// Four pixels that all have alpha 0x7FFF: c * 256 / 0x7FFF truncated is c >> 7 for c below
// 0x7FFF, and 255 from 0x7FFF on, which is min(c, 0x7FFF) >> 7; the alpha byte is 255 alike.
__attribute__((target("sse2"), always_inline)) inline __m128i ConvertFourOpaque_SSE2(__m128i p01,
                                                                                     __m128i p23) {
  const __m128i full = _mm_set1_epi16(0x7FFF);
  return _mm_packus_epi16(_mm_srli_epi16(MinU16_SSE2(p01, full), 7),
                          _mm_srli_epi16(MinU16_SSE2(p23, full), 7));
}

// True when all four pixels have alpha 0x7FFF.
__attribute__((target("sse2"), always_inline)) inline bool AllOpaque_SSE2(__m128i p01,
                                                                          __m128i p23) {
  const __m128i full = _mm_set1_epi16(0x7FFF);
  const __m128i both = _mm_and_si128(_mm_cmpeq_epi16(p01, full), _mm_cmpeq_epi16(p23, full));
  // The bytes of lanes 3 and 7.
  return (_mm_movemask_epi8(both) & 0xC0C0) == 0xC0C0;
}

}  // namespace trelm::render
