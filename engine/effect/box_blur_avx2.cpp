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

// The alphas of eight pixels as 32-bit lanes, summed from the first: lane k holds a0 + ... + ak.
TRELM_AVX2 inline __m256i LocalPrefix8(const IntermediatePixel* source) {
  // Each pixel's alpha, the top lane of its 64 bits, zero-extended to 32 bits: pixels 0 1 | 2 3
  // and 4 5 | 6 7, gathered as 0 1 4 5 | 2 3 6 7 and put in order.
  const __m256i a0 = _mm256_srli_epi64(_mm256_loadu_si256(VectorAt<__m256i>(source)), 48);
  const __m256i a1 = _mm256_srli_epi64(_mm256_loadu_si256(VectorAt<__m256i>(source + 4)), 48);
  __m256i v = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(a0), _mm256_castsi256_ps(a1), _MM_SHUFFLE(2, 0, 2, 0)));
  v = _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0));
  // Sums within each half, then the low half's total added to the high half.
  v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
  v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
  const __m256i lowTotal = _mm256_permute2x128_si256(
      _mm256_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)), v, 0x08);  // 0 | the low half's lane 3
  return _mm256_add_epi32(v, lowTotal);
}

// Sixteen pixels per step, their sums made apart from the running total, as the SSE2 kernel.
TRELM_SSE_ENTRY TRELM_AVX2 void PrefixAlphaRow_AVX2(const IntermediatePixel* source,
                                                    std::uint32_t* prefix, std::int32_t count,
                                                    std::uint32_t start) {
  __m256i carry = _mm256_set1_epi32(static_cast<int>(start));
  const __m256i last = _mm256_set1_epi32(7);
  for (std::int32_t i = 0; i < count; i += 16) {
    const __m256i v0 = LocalPrefix8(source + i);
    const __m256i v1 =
        _mm256_add_epi32(LocalPrefix8(source + i + 8), _mm256_permutevar8x32_epi32(v0, last));
    _mm256_storeu_si256(VectorAt<__m256i>(prefix + i), _mm256_add_epi32(v0, carry));
    _mm256_storeu_si256(VectorAt<__m256i>(prefix + i + 8), _mm256_add_epi32(v1, carry));
    carry = _mm256_add_epi32(carry, _mm256_permutevar8x32_epi32(v1, last));
  }
}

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

// Four pixels under their four covers, spread over the pixels' lanes: the increments.
TRELM_AVX2 inline __m256i ShadowIncrement(__m256i d, __m128i cover4, __m256i tint) {
  const __m256i cover =
      _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(_mm256_cvtepu16_epi64(cover4), 0), 0);
  const __m256i room = _mm256_subs_epu16(_mm256_set1_epi16(0x7FFF), simd::BroadcastAlpha(d));
  return simd::MulDivScale(tint, simd::MulDivScale(cover, room));
}

TRELM_AVX2 inline void ShadeQuad(IntermediatePixel* pixels, __m128i cover4, __m256i tint) {
  __m256i* q = VectorAt<__m256i>(pixels);
  const __m256i d = _mm256_loadu_si256(q);
  const __m256i increment = ShadowIncrement(d, cover4, tint);
  if (!_mm256_testz_si256(increment, increment)) {
    _mm256_storeu_si256(q, _mm256_add_epi16(d, increment));
  }
}

// A black tint changes alpha alone, as in the SSE2 kernel, sixteen pixels at a time. The packs
// work within 128-bit halves and gather the alphas in the order 0 1 4 5 8 9 12 13 | 2 3 6 7 10
// 11 14 15; the covers are put in that order, and the unpacks that spread the increments undo it.
TRELM_AVX2 void CompositeBlackShadowRow(IntermediatePixel* row, const std::uint16_t* cover,
                                        std::int32_t count, std::uint16_t alpha) {
  const __m256i tint = _mm256_set1_epi16(static_cast<short>(alpha));
  const __m256i limit = _mm256_set1_epi16(0x7FFF);
  const __m256i alphaLanes = _mm256_set1_epi64x(static_cast<long long>(0xFFFF000000000000ull));
  const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (std::int32_t i = 0; i < count; i += 16) {
    __m256i c = _mm256_loadu_si256(VectorAt<__m256i>(cover + i));
    c = _mm256_subs_epu16(c, _mm256_subs_epu16(c, limit));
    if (_mm256_testz_si256(c, c)) continue;  // outside the shadow: nothing to read or write
    __m256i* p = VectorAt<__m256i>(row + i);
    const __m256i p0 = _mm256_loadu_si256(p);
    const __m256i p1 = _mm256_loadu_si256(p + 1);
    const __m256i p2 = _mm256_loadu_si256(p + 2);
    const __m256i p3 = _mm256_loadu_si256(p + 3);
    const __m256i a = _mm256_packs_epi32(
        _mm256_packs_epi32(_mm256_srli_epi64(p0, 48), _mm256_srli_epi64(p1, 48)),
        _mm256_packs_epi32(_mm256_srli_epi64(p2, 48), _mm256_srli_epi64(p3, 48)));
    const __m256i room = _mm256_subs_epu16(limit, a);
    const __m256i increment =
        simd::MulDivScale(tint, simd::MulDivScale(_mm256_permutevar8x32_epi32(c, order), room));
    if (_mm256_testz_si256(increment, increment)) continue;  // under full content
    const __m256i low = _mm256_unpacklo_epi16(increment, increment);
    const __m256i high = _mm256_unpackhi_epi16(increment, increment);
    _mm256_storeu_si256(
        p, _mm256_add_epi16(p0, _mm256_and_si256(_mm256_unpacklo_epi32(low, low), alphaLanes)));
    _mm256_storeu_si256(
        p + 1, _mm256_add_epi16(p1, _mm256_and_si256(_mm256_unpackhi_epi32(low, low), alphaLanes)));
    _mm256_storeu_si256(
        p + 2,
        _mm256_add_epi16(p2, _mm256_and_si256(_mm256_unpacklo_epi32(high, high), alphaLanes)));
    _mm256_storeu_si256(
        p + 3,
        _mm256_add_epi16(p3, _mm256_and_si256(_mm256_unpackhi_epi32(high, high), alphaLanes)));
  }
}

TRELM_SSE_ENTRY TRELM_AVX2 void CompositeShadowRow_AVX2(IntermediatePixel* row,
                                                        const std::uint16_t* cover,
                                                        std::int32_t count,
                                                        const IntermediatePixel& tint) {
  if (tint.c0 == 0 && tint.c1 == 0 && tint.c2 == 0) {
    CompositeBlackShadowRow(row, cover, count, tint.alpha);
    return;
  }
  const __m256i t = simd::PixelQuad(tint);
  const __m256i limit = _mm256_set1_epi16(0x7FFF);
  for (std::int32_t i = 0; i < count; i += 16) {
    __m256i c = _mm256_loadu_si256(VectorAt<__m256i>(cover + i));
    c = _mm256_subs_epu16(c, _mm256_subs_epu16(c, limit));
    if (_mm256_testz_si256(c, c)) continue;  // outside the shadow: nothing to read or write
    const __m128i low = _mm256_castsi256_si128(c);
    const __m128i high = _mm256_extracti128_si256(c, 1);
    ShadeQuad(row + i, low, t);
    ShadeQuad(row + i + 4, _mm_srli_si128(low, 8), t);
    ShadeQuad(row + i + 8, high, t);
    ShadeQuad(row + i + 12, _mm_srli_si128(high, 8), t);
  }
}

}  // namespace

const BlurKernels kBlurKernels_AVX2 = {
    "AVX2", PrefixAlphaAny<PrefixAlphaRow_AVX2, 16>, BoxRowAny<BoxRow_AVX2, 16>,
    ColumnStepAny<ColumnStep_AVX2, 16>, CompositeShadowAny<CompositeShadowRow_AVX2, 16>};

}  // namespace trelm::engine

#endif
