// Packed row blend with SSE2: two pixels per 128-bit register.
#include "render/row_blend.h"

#if defined(HAS_BLENDROWUNDERPACKED_SSE2)
#include <emmintrin.h>

#include "render/simd_access.h"

TRELM_SSE_ENTRY __attribute__((target("sse2"))) void BlendRowUnderPacked_SSE2(
    IntermediatePixel* destination, const SourcePixel* source, std::int32_t count) {
  const __m128i full = _mm_set1_epi16(0x7FFF);
  const __m128i colourMask = _mm_set_epi16(0, 0x7FFF, 0x7FFF, 0x7FFF, 0, 0x7FFF, 0x7FFF, 0x7FFF);
  const __m128i alphaMask = _mm_set_epi16(0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0);
  for (std::int32_t i = 0; i < count; i += 2) {
    const __m128i d = _mm_loadu_si128(trelm::render::VectorAt<__m128i>(destination + i));
    const __m128i s = _mm_loadu_si128(trelm::render::VectorAt<__m128i>(source + i));
    // A = ((0x7FFF - d.alpha) * s.alpha) >> 15 in 32 bits, low half kept. The signed high half
    // is corrected by t where s.alpha has its top bit set, which gives the signed x unsigned one.
    const __m128i t = _mm_sub_epi16(full, d);
    const __m128i lo = _mm_mullo_epi16(t, s);
    const __m128i hi =
        _mm_add_epi16(_mm_mulhi_epi16(t, s), _mm_and_si128(t, _mm_srai_epi16(s, 15)));
    __m128i a = _mm_or_si128(_mm_slli_epi16(hi, 1), _mm_srli_epi16(lo, 15));
    a = _mm_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i colour = _mm_and_si128(_mm_slli_epi16(_mm_mulhi_epi16(a, s), 1), colourMask);
    const __m128i increment = _mm_or_si128(colour, _mm_and_si128(a, alphaMask));
    _mm_storeu_si128(trelm::render::VectorAt<__m128i>(destination + i),
                     _mm_adds_epi16(d, increment));
  }
}

#endif
