// The gradient row kernels' definition. The radial kernel's arithmetic is single precision, one
// rounded operation per statement and none fused (-ffp-contract=off, engine/CMakeLists.txt), so
// it gives the bytes of the vector kernels.
#include <algorithm>
#include <cmath>

#include "engine/paint/gradient_row.h"
#include "engine/raster/composite_row.h"

namespace trelm::engine {
namespace {

// Half a ramp step, added before the shift so that a position goes to its nearest entry rather
// than the one below.
constexpr std::int32_t kHalfStep = 1 << (kRampFraction - 1);
constexpr float kRampEndFloat = static_cast<float>(kRampEnd);

// The vector instructions' minimum and maximum: the second operand where either is NaN.
inline float Max(float a, float b) {
  // The limit goes second in each call, so Max(NaN, 0.0f) gives 0; std::max would hand the NaN
  // back.
  return a > b ? a : b;
}
inline float Min(float a, float b) {
  return a < b ? a : b;
}

// A ramp entry dithered by d, a flat one unmarked and as it is.
inline IntermediatePixel DitheredEntry(IntermediatePixel colour, std::uint32_t d) {
  // The mark shares a word with the alpha and must be cleared before the pixel is composited: Over
  // subtracts alpha from 0x7FFF, and a marked alpha would wrap that below zero.
  if (colour.alpha & kRampFlat) {
    colour.alpha = static_cast<std::uint16_t>(colour.alpha & ~kRampFlat);
    return colour;
  }
  // The alpha is dithered and capped first, then each channel is held to it, so the pixel stays
  // premultiplied. With alpha 32760, a channel of 32760 and d = 10, both end at 32767.
  const std::uint32_t alpha = std::min<std::uint32_t>(colour.alpha + d, 0x7FFF);
  auto channel = [&](std::uint16_t c) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(c + d, alpha));
  };
  return IntermediatePixel{channel(colour.c0), channel(colour.c1), channel(colour.c2),
                           static_cast<std::uint16_t>(alpha)};
}

template <GradientSpread kSpread>
inline IntermediatePixel RampColour(const IntermediatePixel* ramp, std::int32_t p,
                                    std::uint32_t d) {
  std::int32_t index = 0;
  if constexpr (kSpread == GradientSpread::Pad) {
    // Positions at or beyond either end read two entries of their own, kRampSteps + 1 and
    // kRampSteps + 2. They are not entry 0 and the last step: a small positive p still rounds to
    // entry 0.
    if (p <= 0) {
      index = kRampSteps + 1;
    } else if (p >= kRampEnd) {
      index = kRampSteps + 2;
    } else {
      index = (p + kHalfStep) >> kRampFraction;
    }
  } else {
    // Unsigned, so that the masks below give a remainder that is not negative for positions left
    // of the start: p = -1 becomes kRampEnd - 1 under Repeat. The masks need kRampEnd to be a
    // power of two.
    std::uint32_t q = static_cast<std::uint32_t>(p);
    if constexpr (kSpread == GradientSpread::Repeat) {
      q &= kRampEnd - 1;
    } else {
      q &= 2 * kRampEnd - 1;
      // The period is two ramps long and its second half runs backwards: q = kRampEnd + 5 becomes
      // kRampEnd - 5.
      if (q > static_cast<std::uint32_t>(kRampEnd)) q = 2 * kRampEnd - q;
    }
    // Under Repeat a q just below kRampEnd rounds up to the entry at the ramp's end and does not
    // wrap to entry 0, so that entry has to be there.
    index = static_cast<std::int32_t>((q + kHalfStep) >> kRampFraction);
  }
  return DitheredEntry(ramp[index], d);
}

}  // namespace

template <GradientSpread kSpread>
void LinearRow_C(IntermediatePixel* out, std::int32_t count, std::int32_t position,
                 std::int32_t step, const std::uint16_t* dither, const IntermediatePixel* ramp) {
  // Stepped as unsigned because the sum may wrap, which is undefined for signed integers. The
  // vector kernel's lanes wrap the same way. Under Pad a wrapped position would change sign and
  // take the colour of the other end.
  auto p = static_cast<std::uint32_t>(position);
  for (std::int32_t i = 0; i < count; ++i, p += static_cast<std::uint32_t>(step)) {
    out[i] = RampColour<kSpread>(ramp, static_cast<std::int32_t>(p), dither[i & 7]);
  }
}

template <GradientSpread kSpread>
void RadialRow_C(IntermediatePixel* out, std::int32_t x, std::int32_t count, const RadialRow& row,
                 const std::uint16_t* dither, const IntermediatePixel* ramp) {
  for (std::int32_t i = 0; i < count; ++i) {
    // Converted afresh from the integer column, not stepped in floating point, so no error builds
    // up along the row and a row made in two pieces gets the same bytes as one made whole.
    const float column = static_cast<float>(x + i);
    float u = column * row.du;
    u = u + row.u0;
    float b = u * row.ex;
    b = b + row.v;
    float c = u * u;
    c = c + row.w;
    const float bb = b * b;
    const float qc = row.q * c;
    float disc = bb - qc;
    // Rounding can leave the difference slightly below zero, where the square root would be NaN.
    disc = Max(disc, 0.0f);
    const float s = std::sqrt(disc);
    float t = b - s;
    t = t * row.inverse;
    t = Max(t, 0.0f);
    std::int32_t p = 0;
    if constexpr (kSpread == GradientSpread::Pad) {
      // With t in 0 to 1 the product is at most kRampEnd, so the conversion to an integer stays in
      // range.
      t = Min(t, 1.0f);
      const float scaled = t * kRampEndFloat;
      p = static_cast<std::int32_t>(scaled);
    } else {
      // The cap is 2^24, so half is at most 2^23 and converts to an integer without overflow.
      t = Min(t, 16777216.0f);
      const float half = t * 0.5f;
      // Takes the whole multiples of 2 out of t, which serves both spreads since Reflect repeats
      // every 2. For t = 5.25, half is 2.625, whole 2, twice 4 and f 1.25; RampColour then makes
      // that 0.25 of the ramp for Repeat and 0.75 for Reflect.
      const float whole = static_cast<float>(static_cast<std::int32_t>(half));
      const float twice = whole + whole;
      const float f = t - twice;
      const float scaled = f * kRampEndFloat;
      p = static_cast<std::int32_t>(scaled);
    }
    out[i] = RampColour<kSpread>(ramp, p, dither[i & 7]);
  }
}

void DitherRow_C(IntermediatePixel* out, const IntermediatePixel* entries, std::int32_t count,
                 const std::uint16_t* dither) {
  // Takes entries already looked up, with their flat marks still on; the dither repeats every
  // eight pixels from the start of out.
  for (std::int32_t i = 0; i < count; ++i) out[i] = DitheredEntry(entries[i], dither[i & 7]);
}

void PatternFill_C(IntermediatePixel* row, std::int32_t count, const IntermediatePixel* pattern) {
  // The pattern is eight finished pixels: no dither is added and no flat mark is removed here.
  for (std::int32_t i = 0; i < count; ++i) row[i] = pattern[i & 7];
}

namespace {

// over(d, s) of raster/composite_row.h.
inline void Over(IntermediatePixel& d, const IntermediatePixel& s) {
  // The share of d that stays. Both factors are at most 0x7FFF, so each product below fits 32
  // bits.
  const std::uint32_t keep = 0x7FFF - s.alpha;
  d.c0 = static_cast<std::uint16_t>(s.c0 + DivScale(d.c0 * keep));
  d.c1 = static_cast<std::uint16_t>(s.c1 + DivScale(d.c1 * keep));
  d.c2 = static_cast<std::uint16_t>(s.c2 + DivScale(d.c2 * keep));
  d.alpha = static_cast<std::uint16_t>(s.alpha + DivScale(d.alpha * keep));
}

}  // namespace

void PatternOver_C(IntermediatePixel* row, std::int32_t count, const IntermediatePixel* pattern) {
  for (std::int32_t i = 0; i < count; ++i) Over(row[i], pattern[i & 7]);
}

void DitherOver_C(IntermediatePixel* row, const IntermediatePixel* entries, std::int32_t count,
                  std::uint16_t coverage, const std::uint16_t* dither) {
  // Coverage above 0x7FFF counts as full.
  const std::uint32_t c = std::min<std::uint32_t>(coverage, 0x7FFF);
  for (std::int32_t i = 0; i < count; ++i) {
    // Dithered before it is scaled, so the dither shrinks with the coverage and the flat mark is
    // gone before the arithmetic. The vector kernel keeps the same order.
    Over(row[i], ScaledPixel(DitheredEntry(entries[i], dither[i & 7]), c));
  }
}

// The template bodies are in this file only, so each spread is instantiated here for the other
// files that name it, such as the SSE2 table.
template void LinearRow_C<GradientSpread::Pad>(IntermediatePixel*, std::int32_t, std::int32_t,
                                               std::int32_t, const std::uint16_t*,
                                               const IntermediatePixel*);
template void LinearRow_C<GradientSpread::Repeat>(IntermediatePixel*, std::int32_t, std::int32_t,
                                                  std::int32_t, const std::uint16_t*,
                                                  const IntermediatePixel*);
template void LinearRow_C<GradientSpread::Reflect>(IntermediatePixel*, std::int32_t, std::int32_t,
                                                   std::int32_t, const std::uint16_t*,
                                                   const IntermediatePixel*);
template void RadialRow_C<GradientSpread::Pad>(IntermediatePixel*, std::int32_t, std::int32_t,
                                               const RadialRow&, const std::uint16_t*,
                                               const IntermediatePixel*);
template void RadialRow_C<GradientSpread::Repeat>(IntermediatePixel*, std::int32_t, std::int32_t,
                                                  const RadialRow&, const std::uint16_t*,
                                                  const IntermediatePixel*);
template void RadialRow_C<GradientSpread::Reflect>(IntermediatePixel*, std::int32_t, std::int32_t,
                                                   const RadialRow&, const std::uint16_t*,
                                                   const IntermediatePixel*);

// The spreads stand in the order Pad, Repeat, Reflect, as in the SSE2 table, so an index means the
// same in either.
const GradientKernels kGradientKernels_C = {
    "C",
    {LinearRow_C<GradientSpread::Pad>, LinearRow_C<GradientSpread::Repeat>,
     LinearRow_C<GradientSpread::Reflect>},
    {RadialRow_C<GradientSpread::Pad>, RadialRow_C<GradientSpread::Repeat>,
     RadialRow_C<GradientSpread::Reflect>},
    PatternFill_C,
    PatternOver_C,
    DitherRow_C,
    DitherOver_C};

}  // namespace trelm::engine
