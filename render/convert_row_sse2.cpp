// Output conversion with SSE2: one pixel per register of four single-precision lanes.
#include "render/convert_output.h"

#if defined(HAS_CONVERTROWTOOUTPUT_SSE2)
#include <emmintrin.h>

#include "render/packed_pixels_sse2.h"
#include "render/simd_access.h"

TRELM_SSE_ENTRY __attribute__((target("sse2"))) void ConvertRowToOutput_SSE2(
    const IntermediatePixel* source, OutputPixel* destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += 4) {
    const __m128i p01 = _mm_loadu_si128(trelm::render::VectorAt<__m128i>(source + i));
    const __m128i p23 = _mm_loadu_si128(trelm::render::VectorAt<__m128i>(source + i + 2));
    _mm_storeu_si128(trelm::render::VectorAt<__m128i>(destination + i),
                     trelm::render::ConvertFour_SSE2(p01, p23));
  }
}

#endif
