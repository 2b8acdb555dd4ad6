// The gradient row kernels with AVX2: eight positions per 256-bit register, their colours looked
// up one by one, four pixels per register from there.
#include "engine/paint/gradient_row.h"

#if defined(HAS_GRADIENTROW_AVX2)
#include <immintrin.h>

#include "engine/paint/gradient_row_any.h"
#include "engine/raster/simd_scale.h"
#include "render/row_blend.h"
#include "render/simd_access.h"

namespace trelm::engine {
namespace {

using render::VectorAt;

#define TRELM_AVX2 __attribute__((target("avx2")))

constexpr std::int32_t kHalfStep = 1 << (kRampFraction - 1);
constexpr std::ptrdiff_t kEntriesPrefetch = 8192;

TRELM_AVX2 inline void Store(IntermediatePixel* p, __m256i v) {
  _mm256_storeu_si256(VectorAt<__m256i>(p), v);
}

TRELM_AVX2 inline __m256i LoadQuad(const IntermediatePixel* p) {
  return _mm256_loadu_si256(VectorAt<__m256i>(p));
}

// The ramp entries of eight positions (gradient_row.h).
template <GradientSpread kSpread>
TRELM_AVX2 inline __m256i RampIndex(__m256i p) {
  const __m256i half = _mm256_set1_epi32(kHalfStep);
  __m256i q;
  if constexpr (kSpread == GradientSpread::Pad) {
    const __m256i low = _mm256_cmpgt_epi32(_mm256_set1_epi32(1), p);
    const __m256i high = _mm256_cmpgt_epi32(p, _mm256_set1_epi32(kRampEnd - 1));
    __m256i index = _mm256_srli_epi32(_mm256_add_epi32(p, half), kRampFraction);
    index = _mm256_blendv_epi8(index, _mm256_set1_epi32(kRampSteps + 1), low);
    return _mm256_blendv_epi8(index, _mm256_set1_epi32(kRampSteps + 2), high);
  } else if constexpr (kSpread == GradientSpread::Repeat) {
    q = _mm256_and_si256(p, _mm256_set1_epi32(kRampEnd - 1));
  } else {
    q = _mm256_and_si256(p, _mm256_set1_epi32(2 * kRampEnd - 1));
    // Above kRampEnd, 2 kRampEnd - q is the smaller of the two.
    q = _mm256_min_epi32(q, _mm256_sub_epi32(_mm256_set1_epi32(2 * kRampEnd), q));
  }
  return _mm256_srli_epi32(_mm256_add_epi32(q, half), kRampFraction);
}

TRELM_AVX2 inline __m128i LoadTwo(const IntermediatePixel* a, const IntermediatePixel* b) {
  const __m128i low = _mm_loadl_epi64(VectorAt<__m128i>(a));
  return _mm_castpd_si128(
      _mm_loadh_pd(_mm_castsi128_pd(low), static_cast<const double*>(static_cast<const void*>(b))));
}

// The entries of eight indices k[0..7], four pixels per register.
TRELM_AVX2 inline void Lookup(const IntermediatePixel* ramp, const std::int32_t* k, __m256i& first,
                              __m256i& second) {
  first = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadTwo(ramp + k[0], ramp + k[1])),
                                  LoadTwo(ramp + k[2], ramp + k[3]), 1);
  second = _mm256_inserti128_si256(_mm256_castsi128_si256(LoadTwo(ramp + k[4], ramp + k[5])),
                                   LoadTwo(ramp + k[6], ramp + k[7]), 1);
}

TRELM_AVX2 inline void Lookup(const IntermediatePixel* ramp, __m256i index, __m256i& first,
                              __m256i& second) {
  alignas(32) std::int32_t k[8];
  _mm256_store_si256(VectorAt<__m256i>(k), index);
  Lookup(ramp, k, first, second);
}

// Entries dithered by d (each pixel's dither in its four lanes), flat ones as they are. As with
// SSE2, the saturating addition alone keeps a ramp's premultiplied channels at or below alpha.
TRELM_AVX2 inline __m256i Dithered(__m256i entries, __m256i d) {
  // A flat entry's mark is the top bit of its alpha, the sign of its 64 bits.
  const __m256i flat = _mm256_cmpgt_epi64(_mm256_setzero_si256(), entries);
  return _mm256_adds_epi16(_mm256_and_si256(entries, _mm256_set1_epi16(0x7FFF)),
                           _mm256_andnot_si256(flat, d));
}

// The dither of pixels 0 to 3 and 4 to 7, each pixel's in its four lanes.
struct DitherQuads {
  __m256i low;
  __m256i high;
};

// Four values, each twice in a row, each four times in a row.
TRELM_AVX2 inline __m256i Quad(__m128i twice) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi32(twice, twice)),
                                 _mm_unpackhi_epi32(twice, twice), 1);
}

TRELM_AVX2 inline DitherQuads Quads(const std::uint16_t* dither) {
  const __m128i d = _mm_loadu_si128(VectorAt<__m128i>(dither));
  return DitherQuads{Quad(_mm_unpacklo_epi16(d, d)), Quad(_mm_unpackhi_epi16(d, d))};
}

// The dithered colours of eight pixels from their positions, or from their ramp indices.
template <GradientSpread kSpread>
TRELM_AVX2 inline void Colours(IntermediatePixel* out, __m256i p, const IntermediatePixel* ramp,
                               const DitherQuads& d) {
  __m256i first;
  __m256i second;
  Lookup(ramp, RampIndex<kSpread>(p), first, second);
  Store(out, Dithered(first, d.low));
  Store(out + 4, Dithered(second, d.high));
}

TRELM_AVX2 inline void Colours(IntermediatePixel* out, const std::int32_t* index,
                               const IntermediatePixel* ramp, const DitherQuads& d) {
  __m256i first;
  __m256i second;
  Lookup(ramp, index, first, second);
  Store(out, Dithered(first, d.low));
  Store(out + 4, Dithered(second, d.high));
}

template <GradientSpread kSpread>
TRELM_SSE_ENTRY TRELM_AVX2 void LinearRow_AVX2(IntermediatePixel* out, std::int32_t count,
                                               std::int32_t position, std::int32_t step,
                                               const std::uint16_t* dither,
                                               const IntermediatePixel* ramp) {
  const DitherQuads d = Quads(dither);
  const auto s = static_cast<std::uint32_t>(step);
  const auto p0 = static_cast<std::uint32_t>(position);
  __m256i p = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(p0)),
                               _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                  _mm256_set1_epi32(static_cast<int>(s))));
  const __m256i advance = _mm256_set1_epi32(static_cast<int>(8 * s));
  for (std::int32_t i = 0; i < count; i += 8) {
    Colours<kSpread>(out + i, p, ramp, d);
    p = _mm256_add_epi32(p, advance);
  }
}

// The positions of eight pixels of a radial row from their columns.
template <GradientSpread kSpread>
TRELM_AVX2 inline __m256i RadialPositions(__m256i column, const RadialRow& row) {
  const __m256 zero = _mm256_setzero_ps();
  __m256 u = _mm256_mul_ps(_mm256_cvtepi32_ps(column), _mm256_set1_ps(row.du));
  u = _mm256_add_ps(u, _mm256_set1_ps(row.u0));
  const __m256 b = _mm256_add_ps(_mm256_mul_ps(u, _mm256_set1_ps(row.ex)), _mm256_set1_ps(row.v));
  const __m256 c = _mm256_add_ps(_mm256_mul_ps(u, u), _mm256_set1_ps(row.w));
  const __m256 disc = _mm256_max_ps(
      _mm256_sub_ps(_mm256_mul_ps(b, b), _mm256_mul_ps(_mm256_set1_ps(row.q), c)), zero);
  __m256 t = _mm256_mul_ps(_mm256_sub_ps(b, _mm256_sqrt_ps(disc)), _mm256_set1_ps(row.inverse));
  t = _mm256_max_ps(t, zero);
  const __m256 end = _mm256_set1_ps(static_cast<float>(kRampEnd));
  if constexpr (kSpread == GradientSpread::Pad) {
    return _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_min_ps(t, _mm256_set1_ps(1.0f)), end));
  } else {
    t = _mm256_min_ps(t, _mm256_set1_ps(16777216.0f));
    const __m256 whole =
        _mm256_cvtepi32_ps(_mm256_cvttps_epi32(_mm256_mul_ps(t, _mm256_set1_ps(0.5f))));
    const __m256 f = _mm256_sub_ps(t, _mm256_add_ps(whole, whole));
    return _mm256_cvttps_epi32(_mm256_mul_ps(f, end));
  }
}

template <GradientSpread kSpread>
TRELM_SSE_ENTRY TRELM_AVX2 void RadialRow_AVX2(IntermediatePixel* out, std::int32_t x,
                                               std::int32_t count, const RadialRow& row,
                                               const std::uint16_t* dither,
                                               const IntermediatePixel* ramp) {
  const DitherQuads d = Quads(dither);
  __m256i column =
      _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  const __m256i eight = _mm256_set1_epi32(8);
  // The ramp indices of up to kBlock pixels first, then their colours: the square roots of a
  // block are in flight together instead of each waiting behind the lookups of the one before,
  // and the lookups read their indices from memory rather than out of vector lanes.
  constexpr std::int32_t kBlock = 64;
  alignas(32) std::int32_t index[kBlock];
  for (std::int32_t i = 0; i < count; i += kBlock) {
    const std::int32_t n = count - i < kBlock ? count - i : kBlock;
    for (std::int32_t j = 0; j < n; j += 8) {
      _mm256_store_si256(VectorAt<__m256i>(index + j),
                         RampIndex<kSpread>(RadialPositions<kSpread>(column, row)));
      column = _mm256_add_epi32(column, eight);
    }
    for (std::int32_t j = 0; j < n; j += 8) Colours(out + i + j, index + j, ramp, d);
  }
}

TRELM_SSE_ENTRY TRELM_AVX2 void PatternFill_AVX2(IntermediatePixel* row, std::int32_t count,
                                                 const IntermediatePixel* pattern) {
  const __m256i low = LoadQuad(pattern);
  const __m256i high = LoadQuad(pattern + 4);
  for (std::int32_t i = 0; i < count; i += 8) {
    Store(row + i, low);
    Store(row + i + 4, high);
  }
}

TRELM_SSE_ENTRY TRELM_AVX2 void PatternOver_AVX2(IntermediatePixel* row, std::int32_t count,
                                                 const IntermediatePixel* pattern) {
  const __m256i low = LoadQuad(pattern);
  const __m256i high = LoadQuad(pattern + 4);
  // Each keep doubled, for the doubled form of the scale.
  const __m256i keepLow = _mm256_sub_epi16(_mm256_set1_epi16(0x7FFF), simd::BroadcastAlpha(low));
  const __m256i keepHigh = _mm256_sub_epi16(_mm256_set1_epi16(0x7FFF), simd::BroadcastAlpha(high));
  const __m256i keepLow2 = _mm256_add_epi16(keepLow, keepLow);
  const __m256i keepHigh2 = _mm256_add_epi16(keepHigh, keepHigh);
  for (std::int32_t i = 0; i < count; i += 8) {
    Store(row + i, _mm256_add_epi16(low, simd::MulDivScaleDoubled(keepLow2, LoadQuad(row + i))));
    Store(row + i + 4,
          _mm256_add_epi16(high, simd::MulDivScaleDoubled(keepHigh2, LoadQuad(row + i + 4))));
  }
}

TRELM_SSE_ENTRY TRELM_AVX2 void DitherRow_AVX2(IntermediatePixel* out,
                                               const IntermediatePixel* entries, std::int32_t count,
                                               const std::uint16_t* dither) {
  const DitherQuads d = Quads(dither);
  for (std::int32_t i = 0; i < count; i += 8) {
    // Entries kept for a box come from memory or the last-level cache: asked for early, their
    // misses overlap with those of the canvas (an ask never faults, so it may point past them).
    _mm_prefetch(reinterpret_cast<const char*>(entries + i) + kEntriesPrefetch, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(out + i) + kEntriesPrefetch, _MM_HINT_T0);
    Store(out + i, Dithered(LoadQuad(entries + i), d.low));
    Store(out + i + 4, Dithered(LoadQuad(entries + i + 4), d.high));
  }
}

TRELM_SSE_ENTRY TRELM_AVX2 void DitherOver_AVX2(IntermediatePixel* row,
                                                const IntermediatePixel* entries,
                                                std::int32_t count, std::uint16_t coverage,
                                                const std::uint16_t* dither) {
  const DitherQuads d = Quads(dither);
  const bool full = coverage >= 0x7FFF;
  const __m256i c2 = _mm256_set1_epi16(static_cast<short>(full ? 0 : 2 * coverage));
  for (std::int32_t i = 0; i < count; i += 8) {
    // As DitherRow_AVX2: the entries and the row asked for early.
    _mm_prefetch(reinterpret_cast<const char*>(entries + i) + kEntriesPrefetch, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row + i) + kEntriesPrefetch, _MM_HINT_T0);
    __m256i low = Dithered(LoadQuad(entries + i), d.low);
    __m256i high = Dithered(LoadQuad(entries + i + 4), d.high);
    if (!full) {
      low = simd::MulDivScaleDoubled(c2, low);
      high = simd::MulDivScaleDoubled(c2, high);
    }
    Store(row + i, simd::Over(LoadQuad(row + i), low));
    Store(row + i + 4, simd::Over(LoadQuad(row + i + 4), high));
  }
}

}  // namespace

const GradientKernels kGradientKernels_AVX2 = {
    "AVX2",
    {LinearRowAny<LinearRow_AVX2<GradientSpread::Pad>, LinearRow_C<GradientSpread::Pad>, 8>,
     LinearRowAny<LinearRow_AVX2<GradientSpread::Repeat>, LinearRow_C<GradientSpread::Repeat>, 8>,
     LinearRowAny<LinearRow_AVX2<GradientSpread::Reflect>, LinearRow_C<GradientSpread::Reflect>,
                  8>},
    {RadialRowAny<RadialRow_AVX2<GradientSpread::Pad>, RadialRow_C<GradientSpread::Pad>, 8>,
     RadialRowAny<RadialRow_AVX2<GradientSpread::Repeat>, RadialRow_C<GradientSpread::Repeat>, 8>,
     RadialRowAny<RadialRow_AVX2<GradientSpread::Reflect>, RadialRow_C<GradientSpread::Reflect>,
                  8>},
    PatternRowAny<PatternFill_AVX2, PatternFill_C, 8>,
    PatternRowAny<PatternOver_AVX2, PatternOver_C, 8>,
    DitherRowAny<DitherRow_AVX2, DitherRow_C, 8>,
    DitherOverAny<DitherOver_AVX2, DitherOver_C, 8>};

}  // namespace trelm::engine

#endif
