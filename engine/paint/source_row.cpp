/*
 * Composites a row of premultiplied source pixels over a canvas row, either with one coverage for
 * the run or with one per pixel. Coverage at or above 0x7FFF counts as full, and below that the
 * source is scaled by it before it goes over the canvas.
 */
#include "engine/paint/source_row.h"

#include <algorithm>

#include "engine/raster/composite_row.h"

namespace trelm::engine {
namespace {

constexpr std::uint32_t kScale = 0x7FFF;

inline void Over(IntermediatePixel& d, const IntermediatePixel& s) {
  const std::uint32_t keep = kScale - s.alpha;
  d.c0 = static_cast<std::uint16_t>(s.c0 + DivScale(d.c0 * keep));
  d.c1 = static_cast<std::uint16_t>(s.c1 + DivScale(d.c1 * keep));
  d.c2 = static_cast<std::uint16_t>(s.c2 + DivScale(d.c2 * keep));
  d.alpha = static_cast<std::uint16_t>(s.alpha + DivScale(d.alpha * keep));
}

}  // namespace

void CompositeSourcesRun(IntermediatePixel* row, const IntermediatePixel* sources,
                         std::int32_t count, std::uint16_t coverage) {
  // Full coverage needs no scaling, so opaque pixels are copied and fully transparent ones skipped
  // without any arithmetic.
  if (coverage >= kScale) {
    for (std::int32_t i = 0; i < count; ++i) {
      const IntermediatePixel& s = sources[i];
      if (s.alpha >= kScale) {
        row[i] = s;
      } else if (s.alpha != 0) {
        Over(row[i], s);
      }
    }
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) Over(row[i], ScaledPixel(sources[i], coverage));
}

void CompositeSourcesCells(IntermediatePixel* row, const IntermediatePixel* sources,
                           const std::uint16_t* coverage, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    // Capped before scaling; pixels with no coverage are left untouched.
    const std::uint32_t c = std::min<std::uint32_t>(coverage[i], kScale);
    if (c != 0) Over(row[i], ScaledPixel(sources[i], c));
  }
}

}  // namespace trelm::engine
