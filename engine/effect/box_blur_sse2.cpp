// The blur kernels with SSE2: four 32-bit sums or two pixels per 128-bit register.
#include "engine/effect/box_blur.h"

#if defined(HAS_BOXBLUR_SSE2)
#include <emmintrin.h>

#include "engine/effect/box_blur_any.h"
#include "engine/effect/box_blur_simd.h"
#include "engine/raster/simd_scale.h"
#include "render/row_blend.h"
#include "render/simd_access.h"

namespace trelm::engine {

// Enables SSE2 per function, so the file need not be compiled with it switched on.
#define TRELM_SSE2 __attribute__((target("sse2")))

namespace {

// The alphas of four pixels as 32-bit lanes, summed from the first: lane k holds a0 + ... + ak.
TRELM_SSE2 inline __m128i LocalPrefix4(const IntermediatePixel* source) {
  // Each pixel's alpha, the top lane of its 64 bits, zero-extended to 32 bits.
  const __m128i a01 = _mm_srli_epi64(_mm_loadu_si128(render::VectorAt<__m128i>(source)), 48);
  const __m128i a23 = _mm_srli_epi64(_mm_loadu_si128(render::VectorAt<__m128i>(source + 2)), 48);
  // After the shift the alphas sit in 32-bit lanes 0 and 2 of each register; the shuffle gathers
  // those four in pixel order. The casts only reinterpret bits.
  __m128i v = _mm_castps_si128(
      _mm_shuffle_ps(_mm_castsi128_ps(a01), _mm_castsi128_ps(a23), _MM_SHUFFLE(2, 0, 2, 0)));
  // Two shifted additions make the four sums: alphas 1 2 3 4 become 1 3 5 7 here, then 1 3 6 10
  // below.
  v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
  return _mm_add_epi32(v, _mm_slli_si128(v, 8));
}

// Copies the top lane to all four. For a local prefix that lane is the total.
TRELM_SSE2 inline __m128i LastLane(__m128i v) {
  return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
}

// Eight pixels per step, their sums made apart from the running total, which then takes one
// addition per step: the total's chain of additions is what bounds a running sum.
TRELM_SSE_ENTRY TRELM_SSE2 void PrefixAlphaRow_SSE2(const IntermediatePixel* source,
                                                    std::uint32_t* prefix, std::int32_t count,
                                                    std::uint32_t start) {
  __m128i carry = _mm_set1_epi32(static_cast<int>(start));
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i v0 = LocalPrefix4(source + i);
    // The second four take the first four's total but not yet the carry. With every alpha 1 and
    // start 100, v0 is 1 to 4 and v1 is 5 to 8; 101 to 108 are stored and the carry becomes 108.
    const __m128i v1 = _mm_add_epi32(LocalPrefix4(source + i + 4), LastLane(v0));
    _mm_storeu_si128(render::VectorAt<__m128i>(prefix + i), _mm_add_epi32(v0, carry));
    _mm_storeu_si128(render::VectorAt<__m128i>(prefix + i + 4), _mm_add_epi32(v1, carry));
    carry = _mm_add_epi32(carry, LastLane(v1));
  }
  // PrefixAlphaAny passes a multiple of 4, so either nothing or exactly four pixels remain here.
  // The carry needs no update: the caller takes the total from the last prefix written.
  if (i < count) {
    _mm_storeu_si128(render::VectorAt<__m128i>(prefix + i),
                     _mm_add_epi32(LocalPrefix4(source + i), carry));
  }
}

// Needs a count that is a multiple of 8, which BoxRowAny ensures, and reads prefix up to index
// count + window - 1.
TRELM_SSE_ENTRY TRELM_SSE2 void BoxRow_SSE2(const std::uint32_t* prefix, std::int32_t window,
                                            std::uint16_t* out, std::int32_t count,
                                            std::uint32_t reciprocal) {
  const __m128i r = _mm_set1_epi32(static_cast<int>(reciprocal));
  for (std::int32_t i = 0; i < count; i += 8) {
    // The window is odd, so the two loads cannot both be 16-byte aligned; hence the unaligned
    // forms.
    const __m128i s0 =
        _mm_sub_epi32(_mm_loadu_si128(render::VectorAt<__m128i>(prefix + i + window)),
                      _mm_loadu_si128(render::VectorAt<__m128i>(prefix + i)));
    const __m128i s1 =
        _mm_sub_epi32(_mm_loadu_si128(render::VectorAt<__m128i>(prefix + i + 4 + window)),
                      _mm_loadu_si128(render::VectorAt<__m128i>(prefix + i + 4)));
    _mm_storeu_si128(render::VectorAt<__m128i>(out + i),
                     simd::PackLow16(simd::Mean(s0, r), simd::Mean(s1, r)));
  }
}

// The sums stay in the caller's array from one call to the next, so a row must be added once and
// later dropped once for them to match the window.
TRELM_SSE_ENTRY TRELM_SSE2 void ColumnStep_SSE2(std::uint32_t* sums, const std::uint16_t* add,
                                                const std::uint16_t* drop, std::uint16_t* out,
                                                std::int32_t count, std::uint32_t reciprocal) {
  const __m128i r = _mm_set1_epi32(static_cast<int>(reciprocal));
  const __m128i zero = _mm_setzero_si128();
  for (std::int32_t i = 0; i < count; i += 8) {
    const __m128i a = _mm_loadu_si128(render::VectorAt<__m128i>(add + i));
    const __m128i d = _mm_loadu_si128(render::VectorAt<__m128i>(drop + i));
    __m128i s0 = _mm_loadu_si128(render::VectorAt<__m128i>(sums + i));
    __m128i s1 = _mm_loadu_si128(render::VectorAt<__m128i>(sums + i + 4));
    // Interleaving with zero widens the values unsigned, so 0xFFFF counts as 65535 and not as -1.
    s0 = _mm_sub_epi32(_mm_add_epi32(s0, _mm_unpacklo_epi16(a, zero)), _mm_unpacklo_epi16(d, zero));
    s1 = _mm_sub_epi32(_mm_add_epi32(s1, _mm_unpackhi_epi16(a, zero)), _mm_unpackhi_epi16(d, zero));
    _mm_storeu_si128(render::VectorAt<__m128i>(sums + i), s0);
    _mm_storeu_si128(render::VectorAt<__m128i>(sums + i + 4), s1);
    _mm_storeu_si128(render::VectorAt<__m128i>(out + i),
                     simd::PackLow16(simd::Mean(s0, r), simd::Mean(s1, r)));
  }
}

// Two pixels under their two covers, spread over the pixels' lanes: the increments.
TRELM_SSE2 inline __m128i ShadowIncrement(__m128i d, __m128i cover, __m128i tint) {
  // The subtraction saturates: an alpha of 0x8000 leaves room 0, where a plain one would wrap to
  // 0xFFFF.
  const __m128i room = _mm_subs_epu16(_mm_set1_epi16(0x7FFF), simd::BroadcastAlpha(d));
  return simd::MulDivScale(tint, simd::MulDivScale(cover, room));
}

// SSE2 has no direct test for an all-zero register. The comparison fills each zero lane with ones,
// and the mask has one bit per byte, so all sixteen must be set.
TRELM_SSE2 inline bool AllZero(__m128i v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) == 0xFFFF;
}

// cover2 must hold each pixel's cover in all four of its lanes. Pixels that would not change are
// not written back.
TRELM_SSE2 inline void ShadePair(IntermediatePixel* pixels, __m128i cover2, __m128i tint) {
  __m128i* q = render::VectorAt<__m128i>(pixels);
  const __m128i d = _mm_loadu_si128(q);
  const __m128i increment = ShadowIncrement(d, cover2, tint);
  if (!AllZero(increment)) _mm_storeu_si128(q, _mm_add_epi16(d, increment));
}

// A black tint changes alpha alone: the alphas of eight pixels are gathered into one register
// (an alpha above 0x7FFF saturates to it, which leaves no room just the same) and their
// increments put back into the alpha lanes.
TRELM_SSE2 void CompositeBlackShadowRow(IntermediatePixel* row, const std::uint16_t* cover,
                                        std::int32_t count, std::uint16_t alpha) {
  const __m128i tint = _mm_set1_epi16(static_cast<short>(alpha));
  const __m128i limit = _mm_set1_epi16(0x7FFF);
  // The arguments run from the highest lane down, so this selects lanes 3 and 7, the alphas of the
  // two pixels.
  const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
  for (std::int32_t i = 0; i < count; i += 8) {
    __m128i c = _mm_loadu_si128(render::VectorAt<__m128i>(cover + i));
    // Unsigned min(c, 0x7FFF) by saturating subtraction, as SSE2 has only a signed 16-bit minimum.
    // For 0x9000 the excess is 0x1001, and taking it off leaves 0x7FFF; for 0x0100 the excess is 0
    // and nothing changes.
    c = _mm_subs_epu16(c, _mm_subs_epu16(c, limit));
    if (AllZero(c)) continue;  // outside the shadow: nothing to read or write
    __m128i* p = render::VectorAt<__m128i>(row + i);
    const __m128i p0 = _mm_loadu_si128(p);
    const __m128i p1 = _mm_loadu_si128(p + 1);
    const __m128i p2 = _mm_loadu_si128(p + 2);
    const __m128i p3 = _mm_loadu_si128(p + 3);
    // The inner packs leave one alpha per 32-bit lane, with zero above it; the outer pack then
    // puts all eight side by side in pixel order, matching the covers.
    const __m128i a =
        _mm_packs_epi32(_mm_packs_epi32(_mm_srli_epi64(p0, 48), _mm_srli_epi64(p1, 48)),
                        _mm_packs_epi32(_mm_srli_epi64(p2, 48), _mm_srli_epi64(p3, 48)));
    const __m128i room = _mm_subs_epu16(limit, a);
    const __m128i increment = simd::MulDivScale(tint, simd::MulDivScale(c, room));
    if (AllZero(increment)) continue;  // under full content: left as it is
    // Each increment is doubled here and again by the 32-bit unpacks below, so it fills all four
    // lanes of its pixel. The mask then keeps the alpha lane, and the colours get zero added.
    const __m128i low = _mm_unpacklo_epi16(increment, increment);
    const __m128i high = _mm_unpackhi_epi16(increment, increment);
    _mm_storeu_si128(p, _mm_add_epi16(p0, _mm_and_si128(_mm_unpacklo_epi32(low, low), alphaLanes)));
    _mm_storeu_si128(p + 1,
                     _mm_add_epi16(p1, _mm_and_si128(_mm_unpackhi_epi32(low, low), alphaLanes)));
    _mm_storeu_si128(p + 2,
                     _mm_add_epi16(p2, _mm_and_si128(_mm_unpacklo_epi32(high, high), alphaLanes)));
    _mm_storeu_si128(p + 3,
                     _mm_add_epi16(p3, _mm_and_si128(_mm_unpackhi_epi32(high, high), alphaLanes)));
  }
}

TRELM_SSE_ENTRY TRELM_SSE2 void CompositeShadowRow_SSE2(IntermediatePixel* row,
                                                        const std::uint16_t* cover,
                                                        std::int32_t count,
                                                        const IntermediatePixel& tint) {
  // With no colour in the tint, the colour increments would all be zero, so the alpha-only path
  // gives the same bytes with less work.
  if (tint.c0 == 0 && tint.c1 == 0 && tint.c2 == 0) {
    CompositeBlackShadowRow(row, cover, count, tint.alpha);
    return;
  }
  const __m128i t = simd::PixelPair(tint);
  const __m128i limit = _mm_set1_epi16(0x7FFF);
  for (std::int32_t i = 0; i < count; i += 8) {
    __m128i c = _mm_loadu_si128(render::VectorAt<__m128i>(cover + i));
    c = _mm_subs_epu16(c, _mm_subs_epu16(c, limit));
    if (AllZero(c)) continue;  // outside the shadow: nothing to read or write
    // Covers 0 to 3 doubled: c0 c0 c1 c1 c2 c2 c3 c3. The 32-bit unpacks double them again, giving
    // ShadePair c0 four times and then c1 four times.
    const __m128i c03 = _mm_unpacklo_epi16(c, c);
    const __m128i c47 = _mm_unpackhi_epi16(c, c);
    ShadePair(row + i, _mm_unpacklo_epi32(c03, c03), t);
    ShadePair(row + i + 2, _mm_unpackhi_epi32(c03, c03), t);
    ShadePair(row + i + 4, _mm_unpacklo_epi32(c47, c47), t);
    ShadePair(row + i + 6, _mm_unpackhi_epi32(c47, c47), t);
  }
}

}  // namespace

// Each step must be a power of two, because the Any forms mask the count with it, and a size its
// kernel can finish. For 14 values the prefix kernel takes 12 and the C one 2, while the others
// split into 8 and 6.
const BlurKernels kBlurKernels_SSE2 = {"SSE2", PrefixAlphaAny<PrefixAlphaRow_SSE2, 4>,
                                       BoxRowAny<BoxRow_SSE2, 8>, ColumnStepAny<ColumnStep_SSE2, 8>,
                                       CompositeShadowAny<CompositeShadowRow_SSE2, 8>};

}  // namespace trelm::engine

#endif
