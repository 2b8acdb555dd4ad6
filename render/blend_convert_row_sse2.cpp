// Fused blend, conversion and clearing with SSE2: four pixels per step.
#include "render/blend_convert_row.h"

#if defined(HAS_BLENDCONVERTROW_SSE2)
#include <emmintrin.h>

#include <cstring>

#include "render/packed_pixels_sse2.h"
#include "render/simd_access.h"

// Works through four pixels at a time, two per register, and tries the cheap cases before the full
// blend and conversion. The loads and stores are unaligned, so neither buffer needs 16-byte
// alignment.
TRELM_SSE_ENTRY __attribute__((target("sse2"))) void BlendConvertRow_SSE2(IntermediatePixel* source,
                                                                          OutputPixel* destination,
                                                                          std::int32_t count,
                                                                          SourcePixel background,
                                                                          OutputPixel clear) {
  using trelm::render::VectorAt;
  std::int64_t backgroundBits;
  // The pixel's bytes are copied into an integer so that it can be broadcast whole to both 64-bit
  // lanes.
  std::memcpy(&backgroundBits, &background, sizeof backgroundBits);
  std::int32_t clearBits;
  std::memcpy(&clearBits, &clear, sizeof clearBits);
  const __m128i s = _mm_set1_epi64x(backgroundBits);
  const __m128i clearOutput = _mm_set1_epi32(clearBits);
  const __m128i zero = _mm_setzero_si128();
  // A background without coverage changes no pixel.
  const bool blend = background.alpha != 0;
  // The last pixel converted and its output: flat areas repeat one pixel.
  __m128i lastPixel = zero;
  // The starting pair is consistent: a zero pixel goes with the clear output.
  __m128i lastOutput = clearOutput;
  for (std::int32_t i = 0; i < count; i += 4) {
    __m128i p01 = _mm_loadu_si128(VectorAt<__m128i>(source + i));
    __m128i p23 = _mm_loadu_si128(VectorAt<__m128i>(source + i + 2));
    // The compare turns each zero byte into 0xFF and the mask gathers one bit per byte, so 0xFFFF
    // means that all 16 bytes, and with them all four pixels, are zero.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(p01, p23), zero)) == 0xFFFF) {
      _mm_storeu_si128(VectorAt<__m128i>(destination + i), clearOutput);
      continue;
    }
    // Clearing comes after both loads and before the repeat test, so every path below leaves these
    // four source pixels zero.
    _mm_storeu_si128(VectorAt<__m128i>(source + i), zero);
    _mm_storeu_si128(VectorAt<__m128i>(source + i + 2), zero);
    const __m128i changed =
        _mm_or_si128(_mm_xor_si128(p01, lastPixel), _mm_xor_si128(p23, lastPixel));
    // The same mask test on the differences: 0xFFFF means that all four pixels equal lastPixel.
    // After a step A A A B, a step B B B B is answered here without blending or converting.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(changed, zero)) == 0xFFFF) {
      _mm_storeu_si128(VectorAt<__m128i>(destination + i), lastOutput);
      continue;
    }
    // The upper half of p23 is the step's fourth pixel. It is taken before the blend changes p23,
    // since the comparison is between unblended pixels.
    lastPixel = _mm_unpackhi_epi64(p23, p23);
    __m128i output;
    if (trelm::render::AllOpaque_SSE2(p01, p23)) {
      // The background does not show through an opaque pixel.
      output = trelm::render::ConvertFourOpaque_SSE2(p01, p23);
    } else {
      if (blend) {
        p01 = trelm::render::BlendUnderPacked_SSE2(p01, s);
        p23 = trelm::render::BlendUnderPacked_SSE2(p23, s);
      }
      output = trelm::render::ConvertFour_SSE2(p01, p23);
    }
    // Repeats the fourth output in all four lanes, so that it belongs to the pixel just kept in
    // lastPixel.
    lastOutput = _mm_shuffle_epi32(output, _MM_SHUFFLE(3, 3, 3, 3));
    _mm_storeu_si128(VectorAt<__m128i>(destination + i), output);
  }
}

#endif
