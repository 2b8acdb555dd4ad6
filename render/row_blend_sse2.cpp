// Packed row blend with SSE2: two pixels per 128-bit register.
#include "render/row_blend.h"

#if defined(HAS_BLENDROWUNDERPACKED_SSE2)
#include <emmintrin.h>

#include "render/packed_pixels_sse2.h"
#include "render/simd_access.h"

// With a count of 3 the steps at 0 and 2 would touch a fourth pixel, so callers pass an even count
// or go through the Any wrapper. A count of 0 or less does nothing.
TRELM_SSE_ENTRY __attribute__((target("sse2"))) void BlendRowUnderPacked_SSE2(
    IntermediatePixel* destination, const SourcePixel* source, std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += 2) {
    const __m128i d = _mm_loadu_si128(trelm::render::VectorAt<__m128i>(destination + i));
    const __m128i s = _mm_loadu_si128(trelm::render::VectorAt<__m128i>(source + i));
    _mm_storeu_si128(trelm::render::VectorAt<__m128i>(destination + i),
                     trelm::render::BlendUnderPacked_SSE2(d, s));
  }
}

#endif
