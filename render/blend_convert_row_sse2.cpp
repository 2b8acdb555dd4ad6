// Fused blend, conversion and clearing with SSE2: four pixels per step.
#include "render/blend_convert_row.h"

#if defined(HAS_BLENDCONVERTROW_SSE2)
#include <emmintrin.h>

#include <cstring>

#include "render/packed_pixels_sse2.h"
#include "render/simd_access.h"

TRELM_SSE_ENTRY __attribute__((target("sse2"))) void BlendConvertRow_SSE2(IntermediatePixel* source,
                                                                          OutputPixel* destination,
                                                                          std::int32_t count,
                                                                          SourcePixel background,
                                                                          OutputPixel clear) {
  using trelm::render::VectorAt;
  std::int64_t backgroundBits;
  std::memcpy(&backgroundBits, &background, sizeof backgroundBits);
  std::int32_t clearBits;
  std::memcpy(&clearBits, &clear, sizeof clearBits);
  const __m128i s = _mm_set1_epi64x(backgroundBits);
  const __m128i clearOutput = _mm_set1_epi32(clearBits);
  const __m128i zero = _mm_setzero_si128();
  // A background without coverage changes no pixel.
  const bool blend = background.alpha != 0;
  for (std::int32_t i = 0; i < count; i += 4) {
    __m128i p01 = _mm_loadu_si128(VectorAt<__m128i>(source + i));
    __m128i p23 = _mm_loadu_si128(VectorAt<__m128i>(source + i + 2));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(p01, p23), zero)) == 0xFFFF) {
      _mm_storeu_si128(VectorAt<__m128i>(destination + i), clearOutput);
      continue;
    }
    _mm_storeu_si128(VectorAt<__m128i>(source + i), zero);
    _mm_storeu_si128(VectorAt<__m128i>(source + i + 2), zero);
    if (blend) {
      p01 = trelm::render::BlendUnderPacked_SSE2(p01, s);
      p23 = trelm::render::BlendUnderPacked_SSE2(p23, s);
    }
    _mm_storeu_si128(VectorAt<__m128i>(destination + i), trelm::render::ConvertFour_SSE2(p01, p23));
  }
}

#endif
