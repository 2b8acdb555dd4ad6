// Packed row blend with AVX2: four pixels per 256-bit register.
#include "render/row_blend.h"

#if defined(HAS_BLENDROWUNDERPACKED_AVX2)
#include <immintrin.h>

#include "render/packed_pixels_avx2.h"
#include "render/simd_access.h"

// Each step loads, blends and stores 32 bytes, so the count must be a multiple of 4: a count of 6
// would also rewrite two pixels past the row. The pixel types guarantee only 2-byte alignment,
// hence the unaligned access.
TRELM_SSE_ENTRY __attribute__((target("avx2"))) void BlendRowUnderPacked_AVX2(
    IntermediatePixel* destination, const SourcePixel* source, std::int32_t count) {
  for (std::int32_t i = 0; i < count; i += 4) {
    const __m256i d = _mm256_loadu_si256(trelm::render::VectorAt<__m256i>(destination + i));
    const __m256i s = _mm256_loadu_si256(trelm::render::VectorAt<__m256i>(source + i));
    _mm256_storeu_si256(trelm::render::VectorAt<__m256i>(destination + i),
                        trelm::render::BlendUnderPacked_AVX2(d, s));
  }
}

#endif
