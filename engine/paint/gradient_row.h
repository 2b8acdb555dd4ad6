// Row kernels of gradient paints: the dithered colours of a run of pixels along a linear or a
// radial gradient, and rows of one colour's eight dithered forms. The _C kernels are the
// definition; the variants named by instruction set give the same bytes for every input whose
// ramp entries are premultiplied (each channel at or below its alpha, as GradientRamp makes
// them), and their Any forms take any count (the bulk in vector steps, the rest through the _C
// kernel).
//
// Positions along the ramp are in 1/65536 of a ramp step, so t = 1 is kRampEnd. The colour at a
// position p, with the dither d of its pixel:
//   pad:     q = p clamped to 0..kRampEnd; beyond (p <= 0 or p >= kRampEnd) the colour is not
//            dithered;
//   repeat:  q = p mod kRampEnd;
//   reflect: q = p mod 2 kRampEnd, then 2 kRampEnd - q where q is above kRampEnd;
//   step = (q + 32768) >> 16, the ramp's entry there; unless it is flat (the top bit of its
//   alpha, see GradientRamp::table) or beyond a padded end, it is dithered:
//     alpha' = min(alpha + d, 0x7FFF), each colour channel c' = min(c + d, alpha').
//
// Linear: pixel i of a run has the position p + i * step, both in 32 bits (wrapping, which
// keeps the low bits that repeat and reflect read; the painter keeps padded runs in range).
//
// Entries: a run of ramp entries as the table holds them (flat ones marked), each dithered as
// above by the dither of its pixel, flat ones unmarked and as they are: the colours of pixels
// whose ramp entries were looked up once without their dither (a box that moves by whole pixels
// keeps its entries; its dither is the canvas's).
//
// Radial: pixel i of a run at canvas column x + i has, in single precision and in this order
// (each operation rounded, no fused multiply-add):
//   u = float(x + i) * du + u0        (u0, du: the row's start and step in the box's units)
//   b = u * ex + v;  c = u * u + w    (v = dy * ey and w = dy * dy: the row's part)
//   s = sqrt(max(b * b - q * c, 0));  t = (b - s) * inverse
// (max(a, b) is a > b ? a : b and min(a, b) is a < b ? a : b, as the vector instructions give
// them), then t = max(t, 0) and
//   pad:              p = int(min(t, 1) * kRampEnd)
//   repeat, reflect:  t = min(t, 2^24), f = t - 2 int(t / 2), p = int(f * kRampEnd)
// with int() truncating.
#pragma once

#include <cstdint>

#include "engine/engine_data.h"
#include "render/pixel_formats.h"

// Both x86 targets, the 32-bit one included (its entry points realign the stack).
#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define HAS_GRADIENTROW_SSE2 1
#define HAS_GRADIENTROW_AVX2 1
#endif

namespace trelm::engine {

inline constexpr std::int32_t kRampSteps = 1024;
inline constexpr std::int32_t kRampFraction = 16;
inline constexpr std::int32_t kRampEnd = kRampSteps << kRampFraction;
// The kernels' ramp: kRampSteps + 1 entries, then the first and the last again marked flat,
// which padded positions beyond the ends read.
inline constexpr std::int32_t kRampTableSize = kRampSteps + 3;
// Marks a flat entry (one not dithered) in the top bit of its alpha.
inline constexpr std::uint16_t kRampFlat = 0x8000;

// The geometry of one row of a radial gradient (see above).
struct RadialRow {
  float u0 = 0;
  float du = 0;
  float ex = 0;
  float v = 0;
  float w = 0;
  float q = -1;
  float inverse = -1;
};

// dither[i & 7] is the dither of out[i] (the caller rotates the row's pattern to the run).
using LinearRowFunction = void (*)(IntermediatePixel* out, std::int32_t count,
                                   std::int32_t position, std::int32_t step,
                                   const std::uint16_t* dither, const IntermediatePixel* ramp);
using RadialRowFunction = void (*)(IntermediatePixel* out, std::int32_t x, std::int32_t count,
                                   const RadialRow& row, const std::uint16_t* dither,
                                   const IntermediatePixel* ramp);
// A row of a periodic source: pattern[i & 7] for pixel i. Fill stores it; over composites it
// over the row (over(d, s) of raster/composite_row.h).
using DitherRowFunction = void (*)(IntermediatePixel* out, const IntermediatePixel* entries,
                                   std::int32_t count, const std::uint16_t* dither);
// The entries dithered as `dither` does, scaled by `coverage` (0..0x7FFF) and composited over
// the row: what dither followed by the per-pixel source composite (raster/composite_row.h) gives.
using DitherOverFunction = void (*)(IntermediatePixel* row, const IntermediatePixel* entries,
                                    std::int32_t count, std::uint16_t coverage,
                                    const std::uint16_t* dither);
using PatternRowFunction = void (*)(IntermediatePixel* row, std::int32_t count,
                                    const IntermediatePixel* pattern);

struct GradientKernels {
  const char* name;
  LinearRowFunction linear[3];  // by GradientSpread: pad, repeat, reflect
  RadialRowFunction radial[3];
  PatternRowFunction patternFill;
  PatternRowFunction patternOver;
  DitherRowFunction dither;
  DitherOverFunction ditherOver;
};

template <GradientSpread kSpread>
void LinearRow_C(IntermediatePixel* out, std::int32_t count, std::int32_t position,
                 std::int32_t step, const std::uint16_t* dither, const IntermediatePixel* ramp);
template <GradientSpread kSpread>
void RadialRow_C(IntermediatePixel* out, std::int32_t x, std::int32_t count, const RadialRow& row,
                 const std::uint16_t* dither, const IntermediatePixel* ramp);
void DitherRow_C(IntermediatePixel* out, const IntermediatePixel* entries, std::int32_t count,
                 const std::uint16_t* dither);
void DitherOver_C(IntermediatePixel* row, const IntermediatePixel* entries, std::int32_t count,
                  std::uint16_t coverage, const std::uint16_t* dither);
void PatternFill_C(IntermediatePixel* row, std::int32_t count, const IntermediatePixel* pattern);
void PatternOver_C(IntermediatePixel* row, std::int32_t count, const IntermediatePixel* pattern);
extern const GradientKernels kGradientKernels_C;
#if defined(HAS_GRADIENTROW_SSE2)
extern const GradientKernels kGradientKernels_SSE2;
#endif
#if defined(HAS_GRADIENTROW_AVX2)
extern const GradientKernels kGradientKernels_AVX2;
#endif

// The kernels in use: chosen on first use for the processor (render/cpu_id.h).
const GradientKernels& ActiveGradientKernels();
// Tests the processor again (after render::MaskCpuFlags) and publishes its choice.
void SelectGradientKernels();
const GradientKernels& ChooseGradientKernels();

}  // namespace trelm::engine
