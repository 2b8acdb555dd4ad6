// Packed row blend with AVX2: four pixels per 256-bit register.
#include "render/row_blend.h"

#if defined(HAS_BLENDROWUNDERPACKED_AVX2)
#include <immintrin.h>

#include "render/simd_access.h"

TRELM_SSE_ENTRY __attribute__((target("avx2"))) void BlendRowUnderPacked_AVX2(
    IntermediatePixel* destination, const SourcePixel* source, std::int32_t count) {
  const __m256i full = _mm256_set1_epi16(0x7FFF);
  const __m256i colourMask = _mm256_set1_epi64x(0x00007FFF7FFF7FFFll);
  const __m256i alphaMask = _mm256_set1_epi64x(0x7FFF000000000000ll);
  for (std::int32_t i = 0; i < count; i += 4) {
    const __m256i d = _mm256_loadu_si256(trelm::render::VectorAt<__m256i>(destination + i));
    const __m256i s = _mm256_loadu_si256(trelm::render::VectorAt<__m256i>(source + i));
    // See the SSE2 kernel for the signed x unsigned product.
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
    _mm256_storeu_si256(trelm::render::VectorAt<__m256i>(destination + i),
                        _mm256_adds_epi16(d, increment));
  }
}

#endif
