// The gradient row kernels with SSE2: four positions per 128-bit register, their colours looked up
// one by one, two pixels per register from there.
#include "engine/paint/gradient_row.h"

#if defined(HAS_GRADIENTROW_SSE2)
#include <emmintrin.h>

#include "engine/paint/gradient_row_any.h"
#include "engine/raster/simd_scale.h"
#include "render/row_blend.h"
#include "render/simd_access.h"

namespace trelm::engine {
namespace {

using render::VectorAt;

// Allows SSE2 instructions in one function at a time, whatever the build's own target is.
#define TRELM_SSE2 __attribute__((target("sse2")))

// Has to equal the constant of the C kernels, or the two would round to different entries.
constexpr std::int32_t kHalfStep = 1 << (kRampFraction - 1);
// In bytes, since it is added to a char pointer: 1024 pixels of 8 bytes ahead.
constexpr std::ptrdiff_t kEntriesPrefetch = 8192;

TRELM_SSE2 inline void Store(IntermediatePixel* p, __m128i v) {
  // An unaligned store, so a row may start at any pixel.
  _mm_storeu_si128(VectorAt<__m128i>(p), v);
}

// mask ? a : b, lane by lane.
TRELM_SSE2 inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
  // Works on bits, so every lane of the mask must be all ones or all zeros, as the comparisons
  // give.
  return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// The ramp entries of four positions (gradient_row.h).
template <GradientSpread kSpread>
TRELM_SSE2 inline __m128i RampIndex(__m128i p) {
  const __m128i half = _mm_set1_epi32(kHalfStep);
  __m128i q;
  if constexpr (kSpread == GradientSpread::Pad) {
    // SSE2 compares integers only for greater, less and equal, so p <= 0 is written as p < 1 and p
    // >= kRampEnd as p > kRampEnd - 1.
    const __m128i low = _mm_cmplt_epi32(p, _mm_set1_epi32(1));
    const __m128i high = _mm_cmpgt_epi32(p, _mm_set1_epi32(kRampEnd - 1));
    // Lanes outside the ramp may hold nonsense here, from a negative p or a sum that wrapped; the
    // two selections after it replace them.
    __m128i index = _mm_srli_epi32(_mm_add_epi32(p, half), kRampFraction);
    index = Select(low, _mm_set1_epi32(kRampSteps + 1), index);
    return Select(high, _mm_set1_epi32(kRampSteps + 2), index);
  } else if constexpr (kSpread == GradientSpread::Repeat) {
    // The mask turns a negative position into its remainder within the period, as the unsigned
    // arithmetic of the C kernel does.
    q = _mm_and_si128(p, _mm_set1_epi32(kRampEnd - 1));
  } else {
    q = _mm_and_si128(p, _mm_set1_epi32(2 * kRampEnd - 1));
    const __m128i folded = _mm_sub_epi32(_mm_set1_epi32(2 * kRampEnd), q);
    // The signed comparison is enough because the masked q is never negative. A q of exactly
    // kRampEnd is its own mirror image, so it may stay as it is.
    q = Select(_mm_cmpgt_epi32(q, _mm_set1_epi32(kRampEnd)), folded, q);
  }
  return _mm_srli_epi32(_mm_add_epi32(q, half), kRampFraction);
}

// The entries of four indices, two pixels per register.
TRELM_SSE2 inline void Lookup(const IntermediatePixel* ramp, __m128i index, __m128i& first,
                              __m128i& second) {
  // SSE2 cannot load from four separate indices at once, so they go through memory. The aligned
  // store needs the alignas.
  alignas(16) std::int32_t k[4];
  _mm_store_si128(VectorAt<__m128i>(k), index);
  // Each load reads 8 bytes, just one entry, so the ramp's last entry can be looked up without
  // reading past it.
  first = _mm_unpacklo_epi64(_mm_loadl_epi64(VectorAt<__m128i>(ramp + k[0])),
                             _mm_loadl_epi64(VectorAt<__m128i>(ramp + k[1])));
  second = _mm_unpacklo_epi64(_mm_loadl_epi64(VectorAt<__m128i>(ramp + k[2])),
                              _mm_loadl_epi64(VectorAt<__m128i>(ramp + k[3])));
}

// Entries dithered by d (each pixel's dither in its four lanes), flat ones as they are. The
// saturating addition is the definition's min(c + d, 0x7FFF) on every lane, and for a ramp's
// entries (premultiplied: each channel at or below its alpha) that is at or below the alpha's,
// so no channel needs holding to the dithered alpha.
TRELM_SSE2 inline __m128i Dithered(__m128i entries, __m128i d) {
  // A flat entry's mark is the top bit of its alpha, the sign of its upper 32 bits.
  const __m128i flat = _mm_shuffle_epi32(_mm_srai_epi32(entries, 31), _MM_SHUFFLE(3, 3, 1, 1));
  // The mask clears the flat mark and leaves the 15-bit values alone. The addition saturates at
  // 32767, so 32760 + 10 gives 32767, while a flat alpha of 0x9234 becomes 0x1234 with no dither
  // added.
  return _mm_adds_epi16(_mm_and_si128(entries, _mm_set1_epi16(0x7FFF)), _mm_andnot_si128(flat, d));
}

// The dither of pixels 0 to 7 as four registers of two pixels each.
struct DitherPairs {
  // Register k serves pixels 2k and 2k + 1.
  __m128i pair[4];
};

TRELM_SSE2 inline DitherPairs Pairs(const std::uint16_t* dither) {
  // Reads eight values at once, so the dither array must hold all eight even for a short row.
  const __m128i d = _mm_loadu_si128(VectorAt<__m128i>(dither));
  // Doubling each value twice fills a pixel's four lanes: d0 d1 ... becomes d0 d0 d1 d1 ..., and
  // then d0 four times followed by d1 four times.
  const __m128i low = _mm_unpacklo_epi16(d, d);
  const __m128i high = _mm_unpackhi_epi16(d, d);
  return DitherPairs{{_mm_unpacklo_epi32(low, low), _mm_unpackhi_epi32(low, low),
                      _mm_unpacklo_epi32(high, high), _mm_unpackhi_epi32(high, high)}};
}

// Makes four pixels from four positions. It reads only the first two registers of d, so callers
// pass the half of the dither that belongs to these pixels.
template <GradientSpread kSpread>
TRELM_SSE2 inline void Colours(IntermediatePixel* out, __m128i p, const IntermediatePixel* ramp,
                               const DitherPairs& d) {
  __m128i first;
  __m128i second;
  Lookup(ramp, RampIndex<kSpread>(p), first, second);
  Store(out, Dithered(first, d.pair[0]));
  Store(out + 2, Dithered(second, d.pair[1]));
}

// Each pass writes eight whole pixels, so count must be a multiple of eight or the row is overrun.
// The table at the end reaches this kernel through LinearRowAny, with the C kernel beside it.
template <GradientSpread kSpread>
TRELM_SSE_ENTRY TRELM_SSE2 void LinearRow_SSE2(IntermediatePixel* out, std::int32_t count,
                                               std::int32_t position, std::int32_t step,
                                               const std::uint16_t* dither,
                                               const IntermediatePixel* ramp) {
  const DitherPairs pairs = Pairs(dither);
  // Splits the eight dither values into those of pixels 0 to 3 and 4 to 7, each moved to the first
  // two registers, where Colours looks.
  const DitherPairs low{{pairs.pair[0], pairs.pair[1]}};
  const DitherPairs high{{pairs.pair[2], pairs.pair[3]}};
  const auto s = static_cast<std::uint32_t>(step);
  const auto p0 = static_cast<std::uint32_t>(position);
  // The arguments run from the highest lane down, so the leftmost pixel is in lane 0. For a
  // position of 100 and a step of 10 the lanes are 100, 110, 120, 130 and the advance is 40. The
  // unsigned products may wrap, as in the C kernel.
  __m128i p = _mm_set_epi32(static_cast<int>(p0 + 3 * s), static_cast<int>(p0 + 2 * s),
                            static_cast<int>(p0 + s), static_cast<int>(p0));
  const __m128i advance = _mm_set1_epi32(static_cast<int>(4 * s));
  for (std::int32_t i = 0; i < count; i += 8) {
    Colours<kSpread>(out + i, p, ramp, low);
    p = _mm_add_epi32(p, advance);
    Colours<kSpread>(out + i + 4, p, ramp, high);
    p = _mm_add_epi32(p, advance);
  }
}

// The positions of four pixels of a radial row from their columns.
template <GradientSpread kSpread>
TRELM_SSE2 inline __m128i RadialPositions(__m128i column, const RadialRow& row) {
  const __m128 zero = _mm_setzero_ps();
  // The operations and their order are those of RadialRow_C, each rounded on its own. Regrouping
  // them, even where algebra allows it, could change the last bit and so the bytes of the row.
  __m128 u = _mm_mul_ps(_mm_cvtepi32_ps(column), _mm_set1_ps(row.du));
  u = _mm_add_ps(u, _mm_set1_ps(row.u0));
  const __m128 b = _mm_add_ps(_mm_mul_ps(u, _mm_set1_ps(row.ex)), _mm_set1_ps(row.v));
  const __m128 c = _mm_add_ps(_mm_mul_ps(u, u), _mm_set1_ps(row.w));
  const __m128 disc =
      _mm_max_ps(_mm_sub_ps(_mm_mul_ps(b, b), _mm_mul_ps(_mm_set1_ps(row.q), c)), zero);
  __m128 t = _mm_mul_ps(_mm_sub_ps(b, _mm_sqrt_ps(disc)), _mm_set1_ps(row.inverse));
  // The zero must be the second operand: the instruction returns that one for NaN, so a NaN
  // becomes position 0.
  t = _mm_max_ps(t, zero);
  const __m128 end = _mm_set1_ps(static_cast<float>(kRampEnd));
  if constexpr (kSpread == GradientSpread::Pad) {
    // The truncating conversion matches the C kernel's cast; the rounding one would give other
    // positions.
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(t, _mm_set1_ps(1.0f)), end));
  } else {
    t = _mm_min_ps(t, _mm_set1_ps(16777216.0f));
    // Removes the even whole part: t = 3.5 gives whole = 1 and f = 1.5.
    const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(t, _mm_set1_ps(0.5f))));
    const __m128 f = _mm_sub_ps(t, _mm_add_ps(whole, whole));
    return _mm_cvttps_epi32(_mm_mul_ps(f, end));
  }
}

// Like the linear kernel it writes eight pixels at a time and needs a count that is a multiple of
// eight.
template <GradientSpread kSpread>
TRELM_SSE_ENTRY TRELM_SSE2 void RadialRow_SSE2(IntermediatePixel* out, std::int32_t x,
                                               std::int32_t count, const RadialRow& row,
                                               const std::uint16_t* dither,
                                               const IntermediatePixel* ramp) {
  const DitherPairs pairs = Pairs(dither);
  const DitherPairs low{{pairs.pair[0], pairs.pair[1]}};
  const DitherPairs high{{pairs.pair[2], pairs.pair[3]}};
  // The columns stay integers and are converted for each group of four, so they are as exact at
  // the end of a row as at its start.
  __m128i column = _mm_add_epi32(_mm_set1_epi32(x), _mm_set_epi32(3, 2, 1, 0));
  const __m128i four = _mm_set1_epi32(4);
  // The positions of up to kBlock pixels first, then their colours: the square roots of a block
  // are in flight together instead of each waiting behind the lookups of the one before.
  constexpr std::int32_t kBlock = 64;
  // Sixteen registers of four positions, enough for one block.
  __m128i positions[kBlock / 4];
  for (std::int32_t i = 0; i < count; i += kBlock) {
    // The last block may be shorter: a count of 80 gives blocks of 64 and 16.
    const std::int32_t n = count - i < kBlock ? count - i : kBlock;
    for (std::int32_t j = 0; j < n; j += 4) {
      // The column runs on from one block to the next and is not set again.
      positions[j / 4] = RadialPositions<kSpread>(column, row);
      column = _mm_add_epi32(column, four);
    }
    for (std::int32_t j = 0; j < n; j += 8) {
      Colours<kSpread>(out + i + j, positions[j / 4], ramp, low);
      // Eight pixels take two registers of positions, so n must be a multiple of eight: with n = 4
      // this would read a register the loop above never filled.
      Colours<kSpread>(out + i + j + 4, positions[j / 4 + 1], ramp, high);
    }
  }
}

TRELM_SSE2 inline __m128i LoadPair(const IntermediatePixel* p) {
  return _mm_loadu_si128(VectorAt<__m128i>(p));
}

TRELM_SSE_ENTRY TRELM_SSE2 void PatternFill_SSE2(IntermediatePixel* row, std::int32_t count,
                                                 const IntermediatePixel* pattern) {
  // The pattern's eight pixels fill four registers, loaded once since every pass stores the same
  // ones.
  const __m128i p0 = LoadPair(pattern);
  const __m128i p1 = LoadPair(pattern + 2);
  const __m128i p2 = LoadPair(pattern + 4);
  const __m128i p3 = LoadPair(pattern + 6);
  for (std::int32_t i = 0; i < count; i += 8) {
    Store(row + i, p0);
    Store(row + i + 2, p1);
    Store(row + i + 4, p2);
    Store(row + i + 6, p3);
  }
}

// 0x7FFF - alpha doubled, for the doubled form of the scale.
TRELM_SSE2 inline __m128i Keep2(__m128i s) {
  // At most 0x7FFF in a lane, so the doubled value, up to 0xFFFE, still fits 16 unsigned bits.
  const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(0x7FFF), simd::BroadcastAlpha(s));
  return _mm_add_epi16(keep, keep);
}

TRELM_SSE_ENTRY TRELM_SSE2 void PatternOver_SSE2(IntermediatePixel* row, std::int32_t count,
                                                 const IntermediatePixel* pattern) {
  const __m128i s[4] = {LoadPair(pattern), LoadPair(pattern + 2), LoadPair(pattern + 4),
                        LoadPair(pattern + 6)};
  // The pattern repeats, so what it keeps of the canvas is worked out once for the whole row.
  const __m128i keep2[4] = {Keep2(s[0]), Keep2(s[1]), Keep2(s[2]), Keep2(s[3])};
  for (std::int32_t i = 0; i < count; i += 8) {
    for (int k = 0; k < 4; ++k) {
      IntermediatePixel* d = row + i + 2 * k;
      // A plain addition is enough: for premultiplied pixels the source and the kept part of the
      // canvas together do not pass full scale.
      Store(d, _mm_add_epi16(s[k], simd::MulDivScaleDoubled(keep2[k], LoadPair(d))));
    }
  }
}

TRELM_SSE_ENTRY TRELM_SSE2 void DitherRow_SSE2(IntermediatePixel* out,
                                               const IntermediatePixel* entries, std::int32_t count,
                                               const std::uint16_t* dither) {
  const DitherPairs d = Pairs(dither);
  for (std::int32_t i = 0; i < count; i += 8) {
    // As the AVX2 kernel: the entries and the canvas asked for early.
    _mm_prefetch(reinterpret_cast<const char*>(entries + i) + kEntriesPrefetch, _MM_HINT_T0);
    // A prefetch is only a hint and does not fault, so it may run beyond the end of the row.
    _mm_prefetch(reinterpret_cast<const char*>(out + i) + kEntriesPrefetch, _MM_HINT_T0);
    for (int k = 0; k < 4; ++k) {
      Store(out + i + 2 * k, Dithered(LoadPair(entries + i + 2 * k), d.pair[k]));
    }
  }
}

TRELM_SSE_ENTRY TRELM_SSE2 void DitherOver_SSE2(IntermediatePixel* row,
                                                const IntermediatePixel* entries,
                                                std::int32_t count, std::uint16_t coverage,
                                                const std::uint16_t* dither) {
  const DitherPairs d = Pairs(dither);
  // Full coverage skips the scaling. The test also catches values above 0x7FFF, which would not
  // survive doubling in 16 bits: 2 * 0x8000 would become 0.
  const bool full = coverage >= 0x7FFF;
  // The largest value doubled here is 0x7FFE, giving 0xFFFC. The cast to short keeps those bits,
  // though the number reads as negative.
  const __m128i c2 = _mm_set1_epi16(static_cast<short>(full ? 0 : 2 * coverage));
  for (std::int32_t i = 0; i < count; i += 8) {
    _mm_prefetch(reinterpret_cast<const char*>(entries + i) + kEntriesPrefetch, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row + i) + kEntriesPrefetch, _MM_HINT_T0);
    for (int k = 0; k < 4; ++k) {
      // The dither and the removal of the flat mark come before the scaling, as in DitherOver_C.
      __m128i s = Dithered(LoadPair(entries + i + 2 * k), d.pair[k]);
      if (!full) s = simd::MulDivScaleDoubled(c2, s);
      Store(row + i + 2 * k, simd::Over(LoadPair(row + i + 2 * k), s));
    }
  }
}

}  // namespace

// Each wrapper is given the vector kernel, the C kernel of the same job and spread, and 8, the
// pixels one pass of the vector loop writes. A kernel changed here has to change together with its
// C partner.
const GradientKernels kGradientKernels_SSE2 = {
    "SSE2",
    {LinearRowAny<LinearRow_SSE2<GradientSpread::Pad>, LinearRow_C<GradientSpread::Pad>, 8>,
     LinearRowAny<LinearRow_SSE2<GradientSpread::Repeat>, LinearRow_C<GradientSpread::Repeat>, 8>,
     LinearRowAny<LinearRow_SSE2<GradientSpread::Reflect>, LinearRow_C<GradientSpread::Reflect>,
                  8>},
    {RadialRowAny<RadialRow_SSE2<GradientSpread::Pad>, RadialRow_C<GradientSpread::Pad>, 8>,
     RadialRowAny<RadialRow_SSE2<GradientSpread::Repeat>, RadialRow_C<GradientSpread::Repeat>, 8>,
     RadialRowAny<RadialRow_SSE2<GradientSpread::Reflect>, RadialRow_C<GradientSpread::Reflect>,
                  8>},
    PatternRowAny<PatternFill_SSE2, PatternFill_C, 8>,
    PatternRowAny<PatternOver_SSE2, PatternOver_C, 8>,
    DitherRowAny<DitherRow_SSE2, DitherRow_C, 8>,
    DitherOverAny<DitherOver_SSE2, DitherOver_C, 8>};

}  // namespace trelm::engine

#endif
