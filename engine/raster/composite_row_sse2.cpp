// The composite kernels with SSE2: two pixels per 128-bit register.
#include "engine/raster/composite_row.h"

#if defined(HAS_COMPOSITEROW_SSE2)
#include <emmintrin.h>

#include <cstring>

#include "engine/raster/canvas.h"
#include "engine/raster/composite_row_any.h"
#include "engine/raster/simd_scale.h"
#include "render/row_blend.h"
#include "render/simd_access.h"

namespace trelm::engine {
namespace {

using render::VectorAt;

#define TRELM_SSE2 __attribute__((target("sse2")))

TRELM_SSE2 inline __m128i Load(const IntermediatePixel* p) {
  return _mm_loadu_si128(VectorAt<__m128i>(p));
}

TRELM_SSE2 inline void Store(IntermediatePixel* p, __m128i v) {
  _mm_storeu_si128(VectorAt<__m128i>(p), v);
}

// Two coverages in the low lanes, each spread over its pixel's four lanes.
TRELM_SSE2 inline __m128i SpreadCoverage(__m128i c) {
  c = _mm_unpacklo_epi16(c, c);
  return _mm_unpacklo_epi32(c, c);
}

TRELM_SSE2 inline __m128i ByteToFine(__m128i c8) {
  const __m128i t = _mm_mullo_epi16(c8, _mm_set1_epi16(127));
  const __m128i q =
      _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
  return _mm_add_epi16(_mm_slli_epi16(c8, 7), q);
}

TRELM_SSE_ENTRY TRELM_SSE2 void FillRow_SSE2(IntermediatePixel* row, std::int32_t count,
                                             const IntermediatePixel& colour) {
  const __m128i v = simd::PixelPair(colour);
  for (std::int32_t i = 0; i < count; i += 2) Store(row + i, v);
}

TRELM_SSE_ENTRY TRELM_SSE2 void CompositeRowSolid_SSE2(IntermediatePixel* row, std::int32_t count,
                                                       const IntermediatePixel& source) {
  const __m128i s = simd::PixelPair(source);
  const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(0x7FFF), simd::BroadcastAlpha(s));
  const __m128i keep2 = _mm_add_epi16(keep, keep);
  for (std::int32_t i = 0; i < count; i += 2) {
    Store(row + i, _mm_add_epi16(s, simd::MulDivScaleDoubled(keep2, Load(row + i))));
  }
}

// over(d, scaled(p, c)) for two pixels of 16-bit coverages in the low lanes of `c`.
TRELM_SSE2 inline __m128i FineStep(__m128i d, __m128i c, __m128i p2) {
  c = _mm_subs_epu16(c, _mm_subs_epu16(c, _mm_set1_epi16(0x7FFF)));  // unsigned min with 0x7FFF
  return simd::Over(d, simd::MulDivScaleDoubled(p2, SpreadCoverage(c)));
}

// Any count: an odd row's last pixel is read and written as one 64-bit lane.
TRELM_SSE_ENTRY TRELM_SSE2 void CompositeRowFine_SSE2(IntermediatePixel* row,
                                                      const std::uint16_t* coverage,
                                                      std::int32_t count,
                                                      const IntermediatePixel& paint) {
  if (count <= 0) return;
  const __m128i p = simd::PixelPair(paint);
  const __m128i p2 = _mm_add_epi16(p, p);
  const std::int32_t bulk = count & ~1;
  for (std::int32_t i = 0; i < bulk; i += 2) {
    std::int32_t pair = 0;
    std::memcpy(&pair, coverage + i, sizeof(pair));
    Store(row + i, FineStep(Load(row + i), _mm_cvtsi32_si128(pair), p2));
  }
  if (bulk == count) return;
  __m128i* at = VectorAt<__m128i>(row + bulk);
  _mm_storel_epi64(at, FineStep(_mm_loadl_epi64(at), _mm_cvtsi32_si128(coverage[bulk]), p2));
}

// The paint of the byte kernels (doubled, for the scale arithmetic), and the paint at full
// coverage as their general step computes it.
struct BytePaint {
  __m128i paint2;
  __m128i fullSource;
  bool fullIsOpaque;
};

TRELM_SSE2 inline BytePaint BytePaintOf(const IntermediatePixel& paint) {
  const __m128i p = simd::PixelPair(paint);
  const __m128i p2 = _mm_add_epi16(p, p);
  const __m128i fullSource = simd::MulDivScaleDoubled(p2, _mm_set1_epi16(kFullCoverage));
  return BytePaint{p2, fullSource, _mm_extract_epi16(fullSource, 3) == kFullCoverage};
}

// scaled(paint, c) for two pixels of 8-bit coverages `pair`.
TRELM_SSE2 inline __m128i ScaledStep(std::uint32_t pair, const BytePaint& paint) {
  const __m128i c8 =
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(pair)), _mm_setzero_si128());
  return simd::MulDivScaleDoubled(paint.paint2, SpreadCoverage(ByteToFine(c8)));
}

// over(d, scaled(paint, c)) for two pixels of 8-bit coverages `pair`.
TRELM_SSE2 inline __m128i ByteStep(__m128i d, std::uint32_t pair, const BytePaint& paint) {
  return simd::Over(d, ScaledStep(pair, paint));
}

// As the AVX2 kernel: two pixels of coverage 0 are left as they are, two fully covered ones take
// the opaque paint, and over two transparent black pixels the scaled paint is stored as it is.
// `count` is even.
TRELM_SSE2 inline void ByteRow(IntermediatePixel* row, const std::uint8_t* coverage,
                               std::int32_t count, const BytePaint& paint) {
  for (std::int32_t i = 0; i < count; i += 2) {
    std::uint16_t pair = 0;
    std::memcpy(&pair, coverage + i, sizeof(pair));
    if (pair == 0) continue;
    if (pair == 0xFFFF && paint.fullIsOpaque) {
      Store(row + i, paint.fullSource);
      continue;
    }
    const __m128i d = Load(row + i);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF) {
      Store(row + i, ScaledStep(pair, paint));
      continue;
    }
    Store(row + i, simd::Over(d, pair == 0xFFFF ? paint.fullSource : ScaledStep(pair, paint)));
  }
}

// An odd row's last pixel is read and written as one 64-bit lane.
TRELM_SSE_ENTRY TRELM_SSE2 void CompositeBlockByte_SSE2(IntermediatePixel* row,
                                                        std::ptrdiff_t rowStride,
                                                        const std::uint8_t* coverage,
                                                        std::ptrdiff_t coverageStride,
                                                        std::int32_t count, std::int32_t rows,
                                                        const IntermediatePixel& paint) {
  if (count <= 0) return;
  const BytePaint bytePaint = BytePaintOf(paint);
  const std::int32_t bulk = count & ~1;
  for (std::int32_t r = 0; r < rows; ++r) {
    IntermediatePixel* target = row + r * rowStride;
    const std::uint8_t* cover = coverage + r * coverageStride;
    ByteRow(target, cover, bulk, bytePaint);
    if (bulk == count || cover[bulk] == 0) continue;
    __m128i* at = VectorAt<__m128i>(target + bulk);
    _mm_storel_epi64(at, ByteStep(_mm_loadl_epi64(at), cover[bulk], bytePaint));
  }
}

// Any count, as a block of one row.
TRELM_SSE_ENTRY TRELM_SSE2 void CompositeRowByte_SSE2(IntermediatePixel* row,
                                                      const std::uint8_t* coverage,
                                                      std::int32_t count,
                                                      const IntermediatePixel& paint) {
  CompositeBlockByte_SSE2(row, 0, coverage, 0, count, 1, paint);
}

// over(d, s) for two pixels; with kFull false, s scaled by c (c2 = 2 c in every lane).
template <bool kFull>
TRELM_SSE2 inline __m128i SourcesStep(__m128i d, __m128i s, __m128i c2) {
  return simd::Over(d, kFull ? s : simd::MulDivScaleDoubled(c2, s));
}

// over(d, scaled(s, c)) along the row. Eight pixels, one cache line of the row and of the
// sources, per early ask; an odd row's last pixel is read and written as one 64-bit lane.
template <bool kFull>
TRELM_SSE2 inline void SourcesRow(IntermediatePixel* row, const IntermediatePixel* sources,
                                  std::int32_t count, __m128i c2) {
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    simd::PrefetchAhead(row + i, sources + i);
    for (std::int32_t k = i; k < i + 8; k += 2) {
      Store(row + k, SourcesStep<kFull>(Load(row + k), Load(sources + k), c2));
    }
  }
  for (; i + 2 <= count; i += 2) {
    Store(row + i, SourcesStep<kFull>(Load(row + i), Load(sources + i), c2));
  }
  if (i == count) return;
  __m128i* at = VectorAt<__m128i>(row + i);
  _mm_storel_epi64(at, SourcesStep<kFull>(_mm_loadl_epi64(at),
                                          _mm_loadl_epi64(VectorAt<__m128i>(sources + i)), c2));
}

TRELM_SSE_ENTRY TRELM_SSE2 void CompositeRowSources_SSE2(IntermediatePixel* row,
                                                         const IntermediatePixel* sources,
                                                         std::int32_t count,
                                                         std::uint16_t coverage) {
  if (coverage >= 0x7FFF) {
    SourcesRow<true>(row, sources, count, _mm_setzero_si128());
  } else {
    SourcesRow<false>(row, sources, count, _mm_set1_epi16(static_cast<short>(2 * coverage)));
  }
}

// over(d, scaled(s, c)) for two pixels of 16-bit coverages in the low lanes of `c`.
TRELM_SSE2 inline __m128i SourcesFineStep(__m128i d, __m128i s, __m128i c) {
  c = _mm_subs_epu16(c, _mm_subs_epu16(c, _mm_set1_epi16(0x7FFF)));  // unsigned min with 0x7FFF
  return simd::Over(d, simd::MulDivScale(s, SpreadCoverage(c)));
}

// Any count: an odd row's last pixel is read and written as one 64-bit lane.
TRELM_SSE_ENTRY TRELM_SSE2 void CompositeRowSourcesFine_SSE2(IntermediatePixel* row,
                                                             const IntermediatePixel* sources,
                                                             const std::uint16_t* coverage,
                                                             std::int32_t count) {
  if (count <= 0) return;
  const std::int32_t bulk = count & ~1;
  for (std::int32_t i = 0; i < bulk; i += 2) {
    std::int32_t pair = 0;
    std::memcpy(&pair, coverage + i, sizeof(pair));
    Store(row + i, SourcesFineStep(Load(row + i), Load(sources + i), _mm_cvtsi32_si128(pair)));
  }
  if (bulk == count) return;
  __m128i* at = VectorAt<__m128i>(row + bulk);
  _mm_storel_epi64(
      at, SourcesFineStep(_mm_loadl_epi64(at), _mm_loadl_epi64(VectorAt<__m128i>(sources + bulk)),
                          _mm_cvtsi32_si128(coverage[bulk])));
}

// over(a, s) and over(b, s) for two pixels, the keep of s formed once.
TRELM_SSE2 inline void SourcesTwoStep(__m128i& a, __m128i& b, __m128i s) {
  const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(0x7FFF), simd::BroadcastAlpha(s));
  const __m128i keep2 = _mm_add_epi16(keep, keep);
  a = _mm_add_epi16(s, simd::MulDivScaleDoubled(keep2, a));
  b = _mm_add_epi16(s, simd::MulDivScaleDoubled(keep2, b));
}

// Eight pixels, with an early ask for each row and the sources, per step; an odd row's last pixel
// as one 64-bit lane.
TRELM_SSE_ENTRY TRELM_SSE2 void CompositeRowsSources_SSE2(IntermediatePixel* first,
                                                          IntermediatePixel* second,
                                                          const IntermediatePixel* sources,
                                                          std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    simd::PrefetchAhead(first + i, sources + i);
    simd::PrefetchAhead(second + i);
    for (std::int32_t k = i; k < i + 8; k += 2) {
      __m128i a = Load(first + k);
      __m128i b = Load(second + k);
      SourcesTwoStep(a, b, Load(sources + k));
      Store(first + k, a);
      Store(second + k, b);
    }
  }
  for (; i + 2 <= count; i += 2) {
    __m128i a = Load(first + i);
    __m128i b = Load(second + i);
    SourcesTwoStep(a, b, Load(sources + i));
    Store(first + i, a);
    Store(second + i, b);
  }
  if (i == count) return;
  __m128i* atFirst = VectorAt<__m128i>(first + i);
  __m128i* atSecond = VectorAt<__m128i>(second + i);
  __m128i a = _mm_loadl_epi64(atFirst);
  __m128i b = _mm_loadl_epi64(atSecond);
  SourcesTwoStep(a, b, _mm_loadl_epi64(VectorAt<__m128i>(sources + i)));
  _mm_storel_epi64(atFirst, a);
  _mm_storel_epi64(atSecond, b);
}

}  // namespace

const CompositeKernels kCompositeKernels_SSE2 = {
    "SSE2",
    ColourRowAny<FillRow_SSE2, FillRow_C, 2>,
    ColourRowAny<CompositeRowSolid_SSE2, CompositeRowSolid_C, 2>,
    CompositeRowFine_SSE2,
    CompositeRowByte_SSE2,
    CompositeRowSources_SSE2,
    CompositeRowSourcesFine_SSE2,
    CompositeBlockByte_SSE2,
    CompositeRowsSources_SSE2};

}  // namespace trelm::engine

#endif
