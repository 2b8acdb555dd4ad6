// Row kernels that composite a paint "over" a row of the intermediate buffer (four 16-bit
// premultiplied channels, full scale 0x7FFF). The _C kernels are the definition; the variants
// named by instruction set give the same bytes for every input. Their Any forms take any count
// (the bulk in vector steps, the rest through the _C kernel).
//
// With div(x) = x / 0x7FFF truncated (exact as (x + (x >> 15) + 1) >> 15 for x up to 0x7FFF^2):
//   over(d, s):     d_k = s_k + div(d_k * (0x7FFF - s.alpha))   for the four channels k
//   scaled(p, c):   s_k = div(p_k * c)                           coverage c in 0..0x7FFF
// A paint or source is premultiplied (channels at or below alpha, alpha at most 0x7FFF), and so
// the row stays premultiplied.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "render/pixel_formats.h"

// Both x86 targets, the 32-bit one included (its entry points realign the stack).
#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define HAS_COMPOSITEROW_SSE2 1
#define HAS_COMPOSITEROW_AVX2 1
#endif

namespace trelm::engine {

// Every pixel becomes `colour` (over an opaque source).
using FillRowFunction = void (*)(IntermediatePixel* row, std::int32_t count,
                                 const IntermediatePixel& colour);
// over(d, source) for a source already scaled by its coverage.
using CompositeRowSolidFunction = void (*)(IntermediatePixel* row, std::int32_t count,
                                           const IntermediatePixel& source);
// over(d, scaled(paint, c)) with c = coverage[i]; a coverage above 0x7FFF counts as 0x7FFF.
using CompositeRowFineFunction = void (*)(IntermediatePixel* row, const std::uint16_t* coverage,
                                          std::int32_t count, const IntermediatePixel& paint);
// As the fine kernel with the 8-bit coverage c8 read as c8 * 0x7FFF / 255 truncated.
using CompositeRowByteFunction = void (*)(IntermediatePixel* row, const std::uint8_t* coverage,
                                          std::int32_t count, const IntermediatePixel& paint);

// Per-pixel sources (premultiplied, as a gradient or an image gives them):
// over(d_i, scaled(s_i, c)) with one coverage c for the run (scaled(s, 0x7FFF) is s).
using CompositeRowSourcesFunction = void (*)(IntermediatePixel* row,
                                             const IntermediatePixel* sources, std::int32_t count,
                                             std::uint16_t coverage);
// over(d_i, scaled(s_i, c_i)) with c_i = coverage[i]; a coverage above 0x7FFF counts as 0x7FFF.
using CompositeRowSourcesFineFunction = void (*)(IntermediatePixel* row,
                                                 const IntermediatePixel* sources,
                                                 const std::uint16_t* coverage, std::int32_t count);

// over(a_i, s_i) and over(b_i, s_i) at full coverage: two rows that take the same sources (a
// gradient's rows a dither period apart), each source's alpha spread and its keep formed once for
// both.
using CompositeRowsSourcesFunction = void (*)(IntermediatePixel* first, IntermediatePixel* second,
                                              const IntermediatePixel* sources, std::int32_t count);

// The byte kernel over a block of `rows` rows of `count` pixels: canvas row r at
// row + r * rowStride pixels, its coverage at coverage + r * coverageStride bytes. One call
// composites a whole glyph, or the rows and columns of it that a clip leaves.
using CompositeBlockByteFunction = void (*)(IntermediatePixel* row, std::ptrdiff_t rowStride,
                                            const std::uint8_t* coverage,
                                            std::ptrdiff_t coverageStride, std::int32_t count,
                                            std::int32_t rows, const IntermediatePixel& paint);

struct CompositeKernels {
  const char* name;
  FillRowFunction fill;
  CompositeRowSolidFunction solid;
  CompositeRowFineFunction fine;
  CompositeRowByteFunction byte;
  CompositeRowSourcesFunction sources;
  CompositeRowSourcesFineFunction sourcesFine;
  CompositeBlockByteFunction blockByte;
  CompositeRowsSourcesFunction sourcesTwo;
};

void FillRow_C(IntermediatePixel* row, std::int32_t count, const IntermediatePixel& colour);
void CompositeRowSolid_C(IntermediatePixel* row, std::int32_t count,
                         const IntermediatePixel& source);
void CompositeRowFine_C(IntermediatePixel* row, const std::uint16_t* coverage, std::int32_t count,
                        const IntermediatePixel& paint);
void CompositeRowByte_C(IntermediatePixel* row, const std::uint8_t* coverage, std::int32_t count,
                        const IntermediatePixel& paint);
void CompositeRowSources_C(IntermediatePixel* row, const IntermediatePixel* sources,
                           std::int32_t count, std::uint16_t coverage);
void CompositeBlockByte_C(IntermediatePixel* row, std::ptrdiff_t rowStride,
                          const std::uint8_t* coverage, std::ptrdiff_t coverageStride,
                          std::int32_t count, std::int32_t rows, const IntermediatePixel& paint);
void CompositeRowSourcesFine_C(IntermediatePixel* row, const IntermediatePixel* sources,
                               const std::uint16_t* coverage, std::int32_t count);
void CompositeRowsSources_C(IntermediatePixel* first, IntermediatePixel* second,
                            const IntermediatePixel* sources, std::int32_t count);
extern const CompositeKernels kCompositeKernels_C;

#if defined(HAS_COMPOSITEROW_SSE2)
// Two pixels per step.
extern const CompositeKernels kCompositeKernels_SSE2;
#endif
#if defined(HAS_COMPOSITEROW_AVX2)
// Four pixels per step.
extern const CompositeKernels kCompositeKernels_AVX2;
#endif

// The kernels in use: chosen on first use for the processor (render/cpu_id.h), read at each call.
const CompositeKernels& ActiveCompositeKernels();

// Tests the processor again (after render::MaskCpuFlags) and publishes its choice.
void SelectCompositeKernels();

// The best kernels for the current processor features.
const CompositeKernels& ChooseCompositeKernels();

// div(x): x / 0x7FFF truncated, for x up to 0x7FFF * 0x7FFF.
inline std::uint32_t DivScale(std::uint32_t x) {
  return (x + (x >> 15) + 1) >> 15;
}

// scaled(p, c) for a coverage c in 0..0x7FFF.
inline IntermediatePixel ScaledPixel(const IntermediatePixel& p, std::uint32_t c) {
  return IntermediatePixel{static_cast<std::uint16_t>(DivScale(p.c0 * c)),
                           static_cast<std::uint16_t>(DivScale(p.c1 * c)),
                           static_cast<std::uint16_t>(DivScale(p.c2 * c)),
                           static_cast<std::uint16_t>(DivScale(p.alpha * c))};
}

// 8-bit coverage to the 0..0x7FFF scale, c8 * 0x7FFF / 255 truncated: 128 c8 + t / 255 with
// t = 127 c8, the division exact as (t + 1 + (t >> 8)) >> 8 for t below 2^16.
inline std::uint32_t FineCoverage(std::uint32_t c8) {
  const std::uint32_t t = c8 * 127;
  return (c8 << 7) + ((t + 1 + (t >> 8)) >> 8);
}

}  // namespace trelm::engine
