// Output conversion with AVX2: eight pixels per step.
#include "render/convert_output.h"

#if defined(HAS_CONVERTROWTOOUTPUT_AVX2)
#include <immintrin.h>

#include "render/packed_pixels_avx2.h"
#include "render/simd_access.h"

// Unlike the fused kernel, this one leaves the source untouched and has no separate test for zero
// pixels.
TRELM_SSE_ENTRY __attribute__((target("avx2"))) void ConvertRowToOutput_AVX2(
    const IntermediatePixel* source, OutputPixel* destination, std::int32_t count) {
  using trelm::render::VectorAt;
  // The last pixel converted and its output: flat areas repeat one pixel.
  __m256i lastPixel = _mm256_setzero_si256();
  // Because this pair matches zero pixels with zero output, leading transparent black steps take
  // the repeat path at once.
  __m256i lastOutput = _mm256_setzero_si256();  // of transparent black
  for (std::int32_t i = 0; i < count; i += 8) {
    const __m256i p0123 = _mm256_loadu_si256(VectorAt<__m256i>(source + i));
    const __m256i p4567 = _mm256_loadu_si256(VectorAt<__m256i>(source + i + 4));
    const __m256i changed =
        _mm256_or_si256(_mm256_xor_si256(p0123, lastPixel), _mm256_xor_si256(p4567, lastPixel));
    // No differing bit means that all eight pixels equal lastPixel, so the stored output is reused
    // and the pair stays valid.
    if (_mm256_testz_si256(changed, changed)) {
      _mm256_storeu_si256(VectorAt<__m256i>(destination + i), lastOutput);
      continue;
    }
    // The shift-only conversion needs all eight pixels opaque; a single other pixel sends the step
    // through the division.
    const __m256i output = trelm::render::AllOpaque_AVX2(p0123, p4567)
                               ? trelm::render::ConvertEightOpaque_AVX2(p0123, p4567)
                               : trelm::render::ConvertEight_AVX2(p0123, p4567);
    lastPixel = _mm256_permute4x64_epi64(p4567, _MM_SHUFFLE(3, 3, 3, 3));
    // Pixel 7 and its output are broadcast as a pair for the next step's comparison.
    lastOutput = _mm256_permutevar8x32_epi32(output, _mm256_set1_epi32(7));
    _mm256_storeu_si256(VectorAt<__m256i>(destination + i), output);
  }
}

#endif
