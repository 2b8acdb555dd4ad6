// Output conversion with SSE2: four pixels per step.
#include "render/convert_output.h"

#if defined(HAS_CONVERTROWTOOUTPUT_SSE2)
#include <emmintrin.h>

#include "render/packed_pixels_sse2.h"
#include "render/simd_access.h"

// Works in whole steps, so a count of 6 reads and writes eight pixels: both rows need room up to
// the next multiple of four.
TRELM_SSE_ENTRY __attribute__((target("sse2"))) void ConvertRowToOutput_SSE2(
    const IntermediatePixel* source, OutputPixel* destination, std::int32_t count) {
  using trelm::render::VectorAt;
  const __m128i zero = _mm_setzero_si128();
  // The last pixel converted and its output: flat areas repeat one pixel.
  __m128i lastPixel = zero;
  __m128i lastOutput = zero;  // of transparent black
  for (std::int32_t i = 0; i < count; i += 4) {
    const __m128i p01 = _mm_loadu_si128(VectorAt<__m128i>(source + i));
    const __m128i p23 = _mm_loadu_si128(VectorAt<__m128i>(source + i + 2));
    // lastPixel holds one pixel in both halves, so this is all zero only when the four source
    // pixels all equal it.
    const __m128i changed =
        _mm_or_si128(_mm_xor_si128(p01, lastPixel), _mm_xor_si128(p23, lastPixel));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(changed, zero)) == 0xFFFF) {
      _mm_storeu_si128(VectorAt<__m128i>(destination + i), lastOutput);
      continue;
    }
    const __m128i output = trelm::render::AllOpaque_SSE2(p01, p23)
                               ? trelm::render::ConvertFourOpaque_SSE2(p01, p23)
                               : trelm::render::ConvertFour_SSE2(p01, p23);
    // Both halves get the step's fourth pixel, and its output is repeated four times below. The
    // two must change together, or a later match would store another pixel's output.
    lastPixel = _mm_unpackhi_epi64(p23, p23);
    lastOutput = _mm_shuffle_epi32(output, _MM_SHUFFLE(3, 3, 3, 3));
    _mm_storeu_si128(VectorAt<__m128i>(destination + i), output);
  }
}

#endif
