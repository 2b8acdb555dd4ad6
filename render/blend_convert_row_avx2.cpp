// Fused blend, conversion and clearing with AVX2: eight pixels per step.
#include "render/blend_convert_row.h"

#if defined(HAS_BLENDCONVERTROW_AVX2)
#include <immintrin.h>

#include <cstring>

#include "render/packed_pixels_avx2.h"
#include "render/simd_access.h"

// Each step of eight pixels takes the first shortcut that applies: all zero, a repeat of the last
// pixel, all opaque, and only then the full blend and conversion. One pixel that breaks a shortcut
// sends its whole step down the next path.
TRELM_SSE_ENTRY __attribute__((target("avx2"))) void BlendConvertRow_AVX2(IntermediatePixel* source,
                                                                          OutputPixel* destination,
                                                                          std::int32_t count,
                                                                          SourcePixel background,
                                                                          OutputPixel clear) {
  using trelm::render::VectorAt;
  long long backgroundBits;
  // Copying the bits lets the whole pixel be broadcast as one 64-bit lane without reading the
  // struct through an unrelated pointer type.
  std::memcpy(&backgroundBits, &background, sizeof backgroundBits);
  int clearBits;
  std::memcpy(&clearBits, &clear, sizeof clearBits);
  const __m256i s = _mm256_set1_epi64x(backgroundBits);
  const __m256i clearOutput = _mm256_set1_epi32(clearBits);
  const __m256i zero = _mm256_setzero_si256();
  // A background without coverage changes no pixel.
  const bool blend = background.alpha != 0;
  // The last pixel converted and its output: flat areas repeat one pixel.
  __m256i lastPixel = zero;
  __m256i lastOutput = clearOutput;
  for (std::int32_t i = 0; i < count; i += 8) {
    __m256i p0123 = _mm256_loadu_si256(VectorAt<__m256i>(source + i));
    __m256i p4567 = _mm256_loadu_si256(VectorAt<__m256i>(source + i + 4));
    const __m256i any = _mm256_or_si256(p0123, p4567);
    // The source is already zero here, so only the output is written. lastPixel and lastOutput
    // stay as they are, so a flat area that resumes after a gap can still match.
    if (_mm256_testz_si256(any, any)) {
      _mm256_storeu_si256(VectorAt<__m256i>(destination + i), clearOutput);
      continue;
    }
    // Both halves are already in registers, so the source can be cleared now, before the paths
    // part; the repeat path below then needs no clearing of its own.
    _mm256_storeu_si256(VectorAt<__m256i>(source + i), zero);
    _mm256_storeu_si256(VectorAt<__m256i>(source + i + 4), zero);
    // lastPixel holds one pixel in all four lanes, so no changed bit means that all eight pixels
    // equal it.
    const __m256i changed =
        _mm256_or_si256(_mm256_xor_si256(p0123, lastPixel), _mm256_xor_si256(p4567, lastPixel));
    if (_mm256_testz_si256(changed, changed)) {
      _mm256_storeu_si256(VectorAt<__m256i>(destination + i), lastOutput);
      continue;
    }
    // Pixel 7 is remembered before the blend overwrites p4567, because later steps compare
    // unblended source pixels with it.
    lastPixel = _mm256_permute4x64_epi64(p4567, _MM_SHUFFLE(3, 3, 3, 3));
    __m256i output;
    if (trelm::render::AllOpaque_AVX2(p0123, p4567)) {
      // The background does not show through an opaque pixel.
      output = trelm::render::ConvertEightOpaque_AVX2(p0123, p4567);
    } else {
      if (blend) {
        p0123 = trelm::render::BlendUnderPacked_AVX2(p0123, s);
        p4567 = trelm::render::BlendUnderPacked_AVX2(p4567, s);
      }
      output = trelm::render::ConvertEight_AVX2(p0123, p4567);
    }
    // Index 7 in every lane repeats the output of pixel 7, the partner of lastPixel. The two must
    // be updated together, or a repeat would store another pixel's colour.
    lastOutput = _mm256_permutevar8x32_epi32(output, _mm256_set1_epi32(7));
    _mm256_storeu_si256(VectorAt<__m256i>(destination + i), output);
  }
}

#endif
