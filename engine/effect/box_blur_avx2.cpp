// The blur kernels with AVX2: eight 32-bit sums or four pixels per 256-bit register.
#include "engine/effect/box_blur.h"

#if defined(HAS_BOXBLUR_AVX2)
#include <immintrin.h>

#include "engine/effect/box_blur_any.h"
#include "engine/effect/box_blur_simd.h"
#include "engine/raster/simd_scale.h"
#include "render/row_blend.h"
#include "render/simd_access.h"

namespace trelm::engine {
namespace {

using render::VectorAt;

#define TRELM_AVX2 __attribute__((target("avx2")))

TRELM_SSE_ENTRY TRELM_AVX2 void BoxRow_AVX2(const std::uint32_t* prefix, std::int32_t window,
                                            std::uint16_t* out, std::int32_t count,
                                            std::uint32_t reciprocal) {
  const __m256i r = _mm256_set1_epi32(static_cast<int>(reciprocal));
  for (std::int32_t i = 0; i < count; i += 16) {
    const __m256i s0 = _mm256_sub_epi32(_mm256_loadu_si256(VectorAt<__m256i>(prefix + i + window)),
                                        _mm256_loadu_si256(VectorAt<__m256i>(prefix + i)));
    const __m256i s1 =
        _mm256_sub_epi32(_mm256_loadu_si256(VectorAt<__m256i>(prefix + i + 8 + window)),
                         _mm256_loadu_si256(VectorAt<__m256i>(prefix + i + 8)));
    _mm256_storeu_si256(VectorAt<__m256i>(out + i),
                        simd::PackLow16(simd::Mean(s0, r), simd::Mean(s1, r)));
  }
}

TRELM_SSE_ENTRY TRELM_AVX2 void ColumnStep_AVX2(std::uint32_t* sums, const std::uint16_t* add,
                                                const std::uint16_t* drop, std::uint16_t* out,
                                                std::int32_t count, std::uint32_t reciprocal) {
  const __m256i r = _mm256_set1_epi32(static_cast<int>(reciprocal));
  for (std::int32_t i = 0; i < count; i += 16) {
    __m256i s[2];
    for (int half = 0; half < 2; ++half) {
      const std::int32_t at = i + 8 * half;
      const __m256i a = _mm256_cvtepu16_epi32(_mm_loadu_si128(VectorAt<__m128i>(add + at)));
      const __m256i d = _mm256_cvtepu16_epi32(_mm_loadu_si128(VectorAt<__m128i>(drop + at)));
      __m256i* sum = VectorAt<__m256i>(sums + at);
      s[half] = _mm256_sub_epi32(_mm256_add_epi32(_mm256_loadu_si256(sum), a), d);
      _mm256_storeu_si256(sum, s[half]);
    }
    _mm256_storeu_si256(VectorAt<__m256i>(out + i),
                        simd::PackLow16(simd::Mean(s[0], r), simd::Mean(s[1], r)));
  }
}

// Four pixels under their four covers, spread over the pixels' lanes.
TRELM_AVX2 inline __m256i ShadowUnder(__m256i d, __m128i cover4, __m256i tint) {
  const __m256i cover =
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(_mm256_cvtepu16_epi64(cover4), 0), 0);
  const __m256i room = _mm256_subs_epu16(_mm256_set1_epi16(0x7FFF), simd::BroadcastAlpha(d));
  return _mm256_add_epi16(d, simd::MulDivScale(tint, simd::MulDivScale(cover, room)));
}

TRELM_SSE_ENTRY TRELM_AVX2 void CompositeShadowRow_AVX2(IntermediatePixel* row,
                                                        const std::uint16_t* cover,
                                                        std::int32_t count,
                                                        const IntermediatePixel& tint) {
  const __m256i t = simd::PixelQuad(tint);
  const __m256i limit = _mm256_set1_epi16(0x7FFF);
  for (std::int32_t i = 0; i < count; i += 16) {
    __m256i c = _mm256_loadu_si256(VectorAt<__m256i>(cover + i));
    c = _mm256_subs_epu16(c, _mm256_subs_epu16(c, limit));
    // Outside the shadow: nothing to read or write.
    if (_mm256_testz_si256(c, c)) continue;
    const __m128i low = _mm256_castsi256_si128(c);
    const __m128i high = _mm256_extracti128_si256(c, 1);
    const __m128i quads[4] = {low, _mm_srli_si128(low, 8), high, _mm_srli_si128(high, 8)};
    for (int k = 0; k < 4; ++k) {
      __m256i* p = VectorAt<__m256i>(row + i + 4 * k);
      _mm256_storeu_si256(p, ShadowUnder(_mm256_loadu_si256(p), quads[k], t));
    }
  }
}

}  // namespace

const BlurKernels kBlurKernels_AVX2 = {
    "AVX2", PrefixAlphaAny<PrefixAlphaRow_SSE2, 4>, BoxRowAny<BoxRow_AVX2, 16>,
    ColumnStepAny<ColumnStep_AVX2, 16>, CompositeShadowAny<CompositeShadowRow_AVX2, 16>};

}  // namespace trelm::engine

#endif
