/*
 * Portable one-pixel-at-a-time compositing of 16-bit pixels, where 0x7FFF stands for full coverage
 * or opacity. The coverage kernels scale the paint or source pixel first and then lay it over the
 * row; the solid and two-row kernels skip the scaling. The functions share no state and meet only
 * in the kernel table at the end, whose plain versions the SSE2 table also uses inside its fill
 * and solid wrappers.
 */
#include <algorithm>

#include "engine/raster/composite_row.h"

namespace trelm::engine {
namespace {

constexpr std::uint32_t kScale = 0x7FFF;

// Source colours are added unweighted, so they must already be multiplied by their alpha. sa must
// not exceed kScale, or the unsigned subtraction wraps. With sa = 0x7FFF keep is 0 and the old
// pixel drops out; with sa = 0x4000 keep is 0x3FFF, about half.
inline void Over(IntermediatePixel& d, std::uint32_t s0, std::uint32_t s1, std::uint32_t s2,
                 std::uint32_t sa) {
  const std::uint32_t keep = kScale - sa;
  d.c0 = static_cast<std::uint16_t>(s0 + DivScale(d.c0 * keep));
  d.c1 = static_cast<std::uint16_t>(s1 + DivScale(d.c1 * keep));
  d.c2 = static_cast<std::uint16_t>(s2 + DivScale(d.c2 * keep));
  d.alpha = static_cast<std::uint16_t>(sa + DivScale(d.alpha * keep));
}

inline void OverScaled(IntermediatePixel& d, std::uint32_t cover, const IntermediatePixel& p) {
  const IntermediatePixel s = ScaledPixel(p, cover);
  Over(d, s.c0, s.c1, s.c2, s.alpha);
}

}  // namespace

void FillRow_C(IntermediatePixel* row, std::int32_t count, const IntermediatePixel& colour) {
  for (std::int32_t i = 0; i < count; ++i) row[i] = colour;
}

void CompositeRowSolid_C(IntermediatePixel* row, std::int32_t count,
                         const IntermediatePixel& source) {
  for (std::int32_t i = 0; i < count; ++i) {
    Over(row[i], source.c0, source.c1, source.c2, source.alpha);
  }
}

void CompositeRowFine_C(IntermediatePixel* row, const std::uint16_t* coverage, std::int32_t count,
                        const IntermediatePixel& paint) {
  for (std::int32_t i = 0; i < count; ++i) {
    // Coverage is 16 bits wide and can exceed full scale: 0x8000 is cut to 0x7FFF before it scales
    // the paint.
    OverScaled(row[i], std::min<std::uint32_t>(coverage[i], kScale), paint);
  }
}

void CompositeRowByte_C(IntermediatePixel* row, const std::uint8_t* coverage, std::int32_t count,
                        const IntermediatePixel& paint) {
  for (std::int32_t i = 0; i < count; ++i) OverScaled(row[i], FineCoverage(coverage[i]), paint);
}

void CompositeBlockByte_C(IntermediatePixel* row, std::ptrdiff_t rowStride,
                          const std::uint8_t* coverage, std::ptrdiff_t coverageStride,
                          std::int32_t count, std::int32_t rows, const IntermediatePixel& paint) {
  // Strides count elements, pixels for the row and bytes for the coverage, and may be negative or
  // 0.
  for (std::int32_t r = 0; r < rows; ++r) {
    CompositeRowByte_C(row + r * rowStride, coverage + r * coverageStride, count, paint);
  }
}

void CompositeRowSources_C(IntermediatePixel* row, const IntermediatePixel* sources,
                           std::int32_t count, std::uint16_t coverage) {
  // One coverage serves the whole row, so it is clamped once, outside the loop.
  const std::uint32_t c = std::min<std::uint32_t>(coverage, kScale);
  for (std::int32_t i = 0; i < count; ++i) OverScaled(row[i], c, sources[i]);
}

void CompositeRowSourcesFine_C(IntermediatePixel* row, const IntermediatePixel* sources,
                               const std::uint16_t* coverage, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    OverScaled(row[i], std::min<std::uint32_t>(coverage[i], kScale), sources[i]);
  }
}

void CompositeRowsSources_C(IntermediatePixel* first, IntermediatePixel* second,
                            const IntermediatePixel* sources, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    // s is a reference that is read again after first[i] is written, so sources must not overlap
    // the first row.
    const IntermediatePixel& s = sources[i];
    Over(first[i], s.c0, s.c1, s.c2, s.alpha);
    Over(second[i], s.c0, s.c1, s.c2, s.alpha);
  }
}

// Entries are matched by position: the block kernel comes after both source kernels, unlike the
// order of definition above.
const CompositeKernels kCompositeKernels_C = {"C",
                                              FillRow_C,
                                              CompositeRowSolid_C,
                                              CompositeRowFine_C,
                                              CompositeRowByte_C,
                                              CompositeRowSources_C,
                                              CompositeRowSourcesFine_C,
                                              CompositeBlockByte_C,
                                              CompositeRowsSources_C};

}  // namespace trelm::engine
