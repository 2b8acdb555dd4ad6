// Output conversion with AVX2: two pixels per register of eight single-precision lanes.
#include "render/convert_output.h"

#if defined(HAS_CONVERTROWTOOUTPUT_AVX2)
#include <immintrin.h>

#include "render/packed_pixels_avx2.h"
#include "render/simd_access.h"

TRELM_SSE_ENTRY __attribute__((target("avx2"))) void ConvertRowToOutput_AVX2(
    const IntermediatePixel* source, OutputPixel* destination, std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += 8) {
    const __m256i p0123 = _mm256_loadu_si256(trelm::render::VectorAt<__m256i>(source + i));
    const __m256i p4567 = _mm256_loadu_si256(trelm::render::VectorAt<__m256i>(source + i + 4));
    _mm256_storeu_si256(trelm::render::VectorAt<__m256i>(destination + i),
                        trelm::render::ConvertEight_AVX2(p0123, p4567));
  }
}

#endif
