// The composite kernels with AVX2: four pixels per 256-bit register.
#include "engine/raster/composite_row.h"

#if defined(HAS_COMPOSITEROW_AVX2)
#include <immintrin.h>

#include <cstring>

#include "engine/raster/canvas.h"
#include "engine/raster/composite_row_any.h"
#include "engine/raster/simd_scale.h"
#include "render/row_blend.h"
#include "render/simd_access.h"

namespace trelm::engine {
namespace {

using render::VectorAt;

#define TRELM_AVX2 __attribute__((target("avx2")))

TRELM_AVX2 inline __m256i Load(const IntermediatePixel* p) {
  return _mm256_loadu_si256(VectorAt<__m256i>(p));
}

TRELM_AVX2 inline void Store(IntermediatePixel* p, __m256i v) {
  _mm256_storeu_si256(VectorAt<__m256i>(p), v);
}

// Four coverages in the low lanes, each spread over its pixel's four lanes.
TRELM_AVX2 inline __m256i SpreadCoverage(__m128i c) {
  c = _mm_unpacklo_epi16(c, c);
  const __m128i low = _mm_unpacklo_epi32(c, c);
  const __m128i high = _mm_unpackhi_epi32(c, c);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

TRELM_AVX2 inline __m128i ByteToFine(__m128i c8) {
  const __m128i t = _mm_mullo_epi16(c8, _mm_set1_epi16(127));
  const __m128i q =
      _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_set1_epi16(1)), _mm_srli_epi16(t, 8)), 8);
  return _mm_add_epi16(_mm_slli_epi16(c8, 7), q);
}

TRELM_SSE_ENTRY TRELM_AVX2 void FillRow_AVX2(IntermediatePixel* row, std::int32_t count,
                                             const IntermediatePixel& colour) {
  const __m256i v = simd::PixelQuad(colour);
  for (std::int32_t i = 0; i < count; i += 4) Store(row + i, v);
}

TRELM_SSE_ENTRY TRELM_AVX2 void CompositeRowSolid_AVX2(IntermediatePixel* row, std::int32_t count,
                                                       const IntermediatePixel& source) {
  const __m256i s = simd::PixelQuad(source);
  const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(0x7FFF), simd::BroadcastAlpha(s));
  const __m256i keep2 = _mm256_add_epi16(keep, keep);
  for (std::int32_t i = 0; i < count; i += 4) {
    Store(row + i, _mm256_add_epi16(s, simd::MulDivScaleDoubled(keep2, Load(row + i))));
  }
}

// over(d, scaled(p, c)) for four pixels of 16-bit coverages in the low lanes of `c`.
TRELM_AVX2 inline __m256i FineStep(__m256i d, __m128i c, __m256i p2) {
  c = _mm_subs_epu16(c, _mm_subs_epu16(c, _mm_set1_epi16(0x7FFF)));  // unsigned min with 0x7FFF
  return simd::Over(d, simd::MulDivScaleDoubled(p2, SpreadCoverage(c)));
}

// The lanes of the last `rest` (0 to 3) pixels of a step, for masked loads and stores.
TRELM_AVX2 inline __m256i RestMask(std::int32_t rest) {
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(rest), _mm256_set_epi64x(3, 2, 1, 0));
}

// The coverages of the last `rest` (1 to 3) pixels in the low lanes, read one by one so that
// nothing past them is touched; the lanes after them 0.
TRELM_AVX2 inline __m128i RestCoverage(const std::uint16_t* coverage, std::int32_t rest) {
  std::uint16_t c[4] = {};
  switch (rest) {
    case 3:
      c[2] = coverage[2];
      [[fallthrough]];
    case 2:
      c[1] = coverage[1];
      [[fallthrough]];
    default:
      c[0] = coverage[0];
  }
  return _mm_loadl_epi64(VectorAt<__m128i>(c));
}

// Any count: the last one to three pixels are read and written through masks and their
// coverages one by one, so that nothing past the row is touched.
TRELM_SSE_ENTRY TRELM_AVX2 void CompositeRowFine_AVX2(IntermediatePixel* row,
                                                      const std::uint16_t* coverage,
                                                      std::int32_t count,
                                                      const IntermediatePixel& paint) {
  if (count <= 0) return;
  const __m256i p = simd::PixelQuad(paint);
  const __m256i p2 = _mm256_add_epi16(p, p);
  const std::int32_t bulk = count & ~3;
  for (std::int32_t i = 0; i < bulk; i += 4) {
    Store(row + i, FineStep(Load(row + i), _mm_loadl_epi64(VectorAt<__m128i>(coverage + i)), p2));
  }
  const std::int32_t rest = count - bulk;
  if (rest == 0) return;
  const __m256i mask = RestMask(rest);
  auto* at = VectorAt<long long>(row + bulk);
  _mm256_maskstore_epi64(
      at, mask, FineStep(_mm256_maskload_epi64(at, mask), RestCoverage(coverage + bulk, rest), p2));
}

// The paint of the byte kernels (doubled, for the scale arithmetic), and the paint at full
// coverage as their general step computes it.
struct BytePaint {
  __m256i paint2;
  __m256i fullSource;
  bool fullIsOpaque;
};

TRELM_AVX2 inline BytePaint BytePaintOf(const IntermediatePixel& paint) {
  const __m256i p = simd::PixelQuad(paint);
  const __m256i p2 = _mm256_add_epi16(p, p);
  const __m256i fullSource = simd::MulDivScaleDoubled(p2, _mm256_set1_epi16(kFullCoverage));
  return BytePaint{p2, fullSource, _mm256_extract_epi16(fullSource, 3) == kFullCoverage};
}

// scaled(paint, c) for four pixels of 8-bit coverages `quad`.
TRELM_AVX2 inline __m256i ScaledStep(std::uint32_t quad, const BytePaint& paint) {
  const __m128i c8 =
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(quad)), _mm_setzero_si128());
  return simd::MulDivScaleDoubled(paint.paint2, SpreadCoverage(ByteToFine(c8)));
}

// over(d, scaled(paint, c)) for four pixels of 8-bit coverages `quad`.
TRELM_AVX2 inline __m256i ByteStep(__m256i d, std::uint32_t quad, const BytePaint& paint) {
  return simd::Over(d, ScaledStep(quad, paint));
}

// Eight coverages (the 16-bit lanes of `c`), each spread over its pixel's four lanes: pixels 0
// to 3 in `low`, 4 to 7 in `high`.
TRELM_AVX2 inline void SpreadCoverage8(__m128i c, __m256i& low, __m256i& high) {
  const __m256i both = _mm256_broadcastsi128_si256(c);
  low = _mm256_shuffle_epi8(both, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3,
                                                   4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7));
  high = _mm256_shuffle_epi8(
      both, _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 10, 11, 10, 11, 10, 11, 10, 11, 12, 13, 12, 13,
                             12, 13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15));
}

// Glyph rows are mostly empty or fully covered, and mostly drawn over transparent black. Eight
// pixels a step: eight of coverage 0 are left as they are (over(d, 0) is d for a premultiplied
// row), eight fully covered ones take the paint at full coverage when it is opaque, and over
// eight transparent black pixels the scaled paint is stored as it is (over(0, s) is s). The
// coverages of a step are read in one load and widened in one register. A last four pixels go
// by the same rules. `count` is a multiple of 4.
TRELM_AVX2 inline void ByteRow(IntermediatePixel* row, const std::uint8_t* coverage,
                               std::int32_t count, const BytePaint& paint) {
  const __m128i lowOnes = _mm_set_epi64x(0, -1);
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i c8 = _mm_loadl_epi64(VectorAt<__m128i>(coverage + i));
    if (_mm_testz_si128(c8, c8)) continue;
    if (paint.fullIsOpaque && _mm_testc_si128(c8, lowOnes)) {
      Store(row + i, paint.fullSource);
      Store(row + i + 4, paint.fullSource);
      continue;
    }
    __m256i low;
    __m256i high;
    SpreadCoverage8(ByteToFine(_mm_cvtepu8_epi16(c8)), low, high);
    const __m256i s0 = simd::MulDivScaleDoubled(paint.paint2, low);
    const __m256i s1 = simd::MulDivScaleDoubled(paint.paint2, high);
    const __m256i d0 = Load(row + i);
    const __m256i d1 = Load(row + i + 4);
    const __m256i both = _mm256_or_si256(d0, d1);
    if (_mm256_testz_si256(both, both)) {
      Store(row + i, s0);
      Store(row + i + 4, s1);
      continue;
    }
    Store(row + i, simd::Over(d0, s0));
    Store(row + i + 4, simd::Over(d1, s1));
  }
  if (i == count) return;
  std::uint32_t quad = 0;
  std::memcpy(&quad, coverage + i, sizeof(quad));
  if (quad == 0) return;
  if (quad == 0xFFFFFFFFu && paint.fullIsOpaque) {
    Store(row + i, paint.fullSource);
    return;
  }
  const __m256i d = Load(row + i);
  Store(row + i, _mm256_testz_si256(d, d) ? ScaledStep(quad, paint) : ByteStep(d, quad, paint));
}

// Each row's last one to three pixels are read and written through masks, and their coverages
// byte by byte, so that nothing past the block is touched.
TRELM_SSE_ENTRY TRELM_AVX2 void CompositeBlockByte_AVX2(IntermediatePixel* row,
                                                        std::ptrdiff_t rowStride,
                                                        const std::uint8_t* coverage,
                                                        std::ptrdiff_t coverageStride,
                                                        std::int32_t count, std::int32_t rows,
                                                        const IntermediatePixel& paint) {
  if (count <= 0) return;
  const BytePaint bytePaint = BytePaintOf(paint);
  const std::int32_t bulk = count & ~3;
  const std::int32_t rest = count - bulk;
  const __m256i restMask = RestMask(rest);
  for (std::int32_t r = 0; r < rows; ++r) {
    IntermediatePixel* target = row + r * rowStride;
    const std::uint8_t* cover = coverage + r * coverageStride;
    ByteRow(target, cover, bulk, bytePaint);
    if (rest == 0) continue;
    std::uint32_t quad = 0;
    for (std::int32_t k = 0; k < rest; ++k) quad |= std::uint32_t{cover[bulk + k]} << (8 * k);
    if (quad == 0) continue;
    auto* at = VectorAt<long long>(target + bulk);
    _mm256_maskstore_epi64(at, restMask,
                           ByteStep(_mm256_maskload_epi64(at, restMask), quad, bytePaint));
  }
}

// Any count, as a block of one row.
TRELM_SSE_ENTRY TRELM_AVX2 void CompositeRowByte_AVX2(IntermediatePixel* row,
                                                      const std::uint8_t* coverage,
                                                      std::int32_t count,
                                                      const IntermediatePixel& paint) {
  CompositeBlockByte_AVX2(row, 0, coverage, 0, count, 1, paint);
}

// over(d, s) for four pixels; with kFull false, s scaled by c (c2 = 2 c in every lane).
template <bool kFull>
TRELM_AVX2 inline __m256i SourcesStep(__m256i d, __m256i s, __m256i c2) {
  return simd::Over(d, kFull ? s : simd::MulDivScaleDoubled(c2, s));
}

// Eight pixels a step, one cache line of the row and of the sources: one early ask for each. The
// last one to three pixels are read and written through masks, so that nothing past the row or
// the sources is touched.
template <bool kFull>
TRELM_AVX2 inline void SourcesRow(IntermediatePixel* row, const IntermediatePixel* sources,
                                  std::int32_t count, __m256i c2) {
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    simd::PrefetchAhead(row + i, sources + i);
    Store(row + i, SourcesStep<kFull>(Load(row + i), Load(sources + i), c2));
    Store(row + i + 4, SourcesStep<kFull>(Load(row + i + 4), Load(sources + i + 4), c2));
  }
  if (i + 4 <= count) {
    Store(row + i, SourcesStep<kFull>(Load(row + i), Load(sources + i), c2));
    i += 4;
  }
  if (i == count) return;
  const __m256i mask = RestMask(count - i);
  auto* at = VectorAt<long long>(row + i);
  const auto* from = VectorAt<long long>(sources + i);
  _mm256_maskstore_epi64(
      at, mask,
      SourcesStep<kFull>(_mm256_maskload_epi64(at, mask), _mm256_maskload_epi64(from, mask), c2));
}

TRELM_SSE_ENTRY TRELM_AVX2 void CompositeRowSources_AVX2(IntermediatePixel* row,
                                                         const IntermediatePixel* sources,
                                                         std::int32_t count,
                                                         std::uint16_t coverage) {
  if (coverage >= 0x7FFF) {
    SourcesRow<true>(row, sources, count, _mm256_setzero_si256());
  } else {
    SourcesRow<false>(row, sources, count, _mm256_set1_epi16(static_cast<short>(2 * coverage)));
  }
}

// over(d, scaled(s, c)) for four pixels of 16-bit coverages in the low lanes of `c`.
TRELM_AVX2 inline __m256i SourcesFineStep(__m256i d, __m256i s, __m128i c) {
  c = _mm_subs_epu16(c, _mm_subs_epu16(c, _mm_set1_epi16(0x7FFF)));  // unsigned min with 0x7FFF
  return simd::Over(d, simd::MulDivScale(s, SpreadCoverage(c)));
}

// Any count: the last one to three pixels are read and written through masks and their
// coverages one by one, as the fine kernel does.
TRELM_SSE_ENTRY TRELM_AVX2 void CompositeRowSourcesFine_AVX2(IntermediatePixel* row,
                                                             const IntermediatePixel* sources,
                                                             const std::uint16_t* coverage,
                                                             std::int32_t count) {
  if (count <= 0) return;
  const std::int32_t bulk = count & ~3;
  for (std::int32_t i = 0; i < bulk; i += 4) {
    Store(row + i, SourcesFineStep(Load(row + i), Load(sources + i),
                                   _mm_loadl_epi64(VectorAt<__m128i>(coverage + i))));
  }
  const std::int32_t rest = count - bulk;
  if (rest == 0) return;
  const __m256i mask = RestMask(rest);
  auto* at = VectorAt<long long>(row + bulk);
  const auto* from = VectorAt<long long>(sources + bulk);
  _mm256_maskstore_epi64(
      at, mask,
      SourcesFineStep(_mm256_maskload_epi64(at, mask), _mm256_maskload_epi64(from, mask),
                      RestCoverage(coverage + bulk, rest)));
}

// over(a, s) and over(b, s) for four pixels, the keep of s formed once. Each row is doubled for
// the scale arithmetic rather than the keep, so that each is read once.
TRELM_AVX2 inline void SourcesTwoStep(__m256i& a, __m256i& b, __m256i s) {
  const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(0x7FFF), simd::BroadcastAlpha(s));
  a = _mm256_add_epi16(s, simd::MulDivScale(a, keep));
  b = _mm256_add_epi16(s, simd::MulDivScale(b, keep));
}

// Eight pixels a step, with an early ask for each row and the sources; the last one to three
// pixels through masks. Rows a dither period apart lie a multiple of 4 KiB apart in canvases
// whose width is a multiple of 64 pixels: each step reads both rows before it writes either, so
// that no read waits behind a write to the other row that only seems to be to its address.
TRELM_SSE_ENTRY TRELM_AVX2 void CompositeRowsSources_AVX2(IntermediatePixel* first,
                                                          IntermediatePixel* second,
                                                          const IntermediatePixel* sources,
                                                          std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    simd::PrefetchAhead(first + i, sources + i);
    simd::PrefetchAhead(second + i);
    __m256i a0 = Load(first + i);
    __m256i a1 = Load(first + i + 4);
    __m256i b0 = Load(second + i);
    __m256i b1 = Load(second + i + 4);
    SourcesTwoStep(a0, b0, Load(sources + i));
    SourcesTwoStep(a1, b1, Load(sources + i + 4));
    Store(first + i, a0);
    Store(first + i + 4, a1);
    Store(second + i, b0);
    Store(second + i + 4, b1);
  }
  if (i + 4 <= count) {
    __m256i a = Load(first + i);
    __m256i b = Load(second + i);
    SourcesTwoStep(a, b, Load(sources + i));
    Store(first + i, a);
    Store(second + i, b);
    i += 4;
  }
  if (i == count) return;
  const __m256i mask = RestMask(count - i);
  const __m256i s = _mm256_maskload_epi64(VectorAt<long long>(sources + i), mask);
  for (IntermediatePixel* row : {first + i, second + i}) {
    auto* at = VectorAt<long long>(row);
    _mm256_maskstore_epi64(at, mask, simd::Over(_mm256_maskload_epi64(at, mask), s));
  }
}

}  // namespace

const CompositeKernels kCompositeKernels_AVX2 = {
    "AVX2",
    ColourRowAny<FillRow_AVX2, FillRow_C, 4>,
    ColourRowAny<CompositeRowSolid_AVX2, CompositeRowSolid_C, 4>,
    CompositeRowFine_AVX2,
    CompositeRowByte_AVX2,
    CompositeRowSources_AVX2,
    CompositeRowSourcesFine_AVX2,
    CompositeBlockByte_AVX2,
    CompositeRowsSources_AVX2};

}  // namespace trelm::engine

#endif
