#include "engine/raster/canvas.h"

#include <algorithm>

namespace trelm::engine {
namespace {

constexpr std::uint32_t kScale = 0x7FFF;

// x / 0x7FFF truncated, exact for every x up to 0x7FFF * 0x7FFF, without a division.
inline std::uint32_t DivScale(std::uint32_t x) {
  return (x + (x >> 15) + 1) >> 15;
}

// Over with a source already scaled by its coverage. Colour stays at or below alpha: both sums
// scale by the same factor, and the source's colour is at or below its alpha.
inline void Over(IntermediatePixel& d, std::uint32_t s0, std::uint32_t s1, std::uint32_t s2,
                 std::uint32_t sa) {
  const std::uint32_t keep = kScale - sa;
  d.c0 = static_cast<std::uint16_t>(s0 + DivScale(d.c0 * keep));
  d.c1 = static_cast<std::uint16_t>(s1 + DivScale(d.c1 * keep));
  d.c2 = static_cast<std::uint16_t>(s2 + DivScale(d.c2 * keep));
  d.alpha = static_cast<std::uint16_t>(sa + DivScale(d.alpha * keep));
}

inline void CompositeOne(IntermediatePixel& d, std::uint32_t cover, const Paint& p) {
  if (cover == 0) return;
  if (cover >= kScale) {
    if (p.alpha >= kScale) {
      d = IntermediatePixel{p.c0, p.c1, p.c2, p.alpha};
      return;
    }
    Over(d, p.c0, p.c1, p.c2, p.alpha);
    return;
  }
  Over(d, DivScale(p.c0 * cover), DivScale(p.c1 * cover), DivScale(p.c2 * cover),
       DivScale(p.alpha * cover));
}

// Clips [x, x + count) of row y to the canvas; returns false when nothing is left.
inline bool ClipSpan(const Canvas& canvas, std::int32_t x, std::int32_t y, std::int32_t count,
                     std::int64_t& first, std::int64_t& last) {
  if (!canvas.pixels || count <= 0 || y < 0 || y >= canvas.height || y < canvas.clipTop ||
      y >= canvas.clipBottom) {
    return false;
  }
  first = std::max<std::int64_t>({x, 0, canvas.clipLeft});
  last = std::min<std::int64_t>(
      {static_cast<std::int64_t>(x) + count, canvas.width, canvas.clipRight});
  return first < last;
}

}  // namespace

Paint PaintFromArgb(std::uint32_t argb) {
  const std::uint32_t a8 = argb >> 24;
  // 0..255 to 0..0x7FFF exactly at both ends.
  const std::uint32_t alpha = a8 * kScale / 255;
  auto channel = [alpha](std::uint32_t c8) {
    return static_cast<std::uint16_t>(c8 * kScale / 255 * alpha / kScale);
  };
  return Paint{channel(argb & 0xFF), channel((argb >> 8) & 0xFF), channel((argb >> 16) & 0xFF),
               static_cast<std::uint16_t>(alpha)};
}

Paint ScalePaint(Paint paint, std::uint32_t opacity) {
  opacity = std::min(opacity, kScale);
  return Paint{static_cast<std::uint16_t>(paint.c0 * opacity / kScale),
               static_cast<std::uint16_t>(paint.c1 * opacity / kScale),
               static_cast<std::uint16_t>(paint.c2 * opacity / kScale),
               static_cast<std::uint16_t>(paint.alpha * opacity / kScale)};
}

void CompositeSpan(Canvas& canvas, std::int32_t x, std::int32_t y, const std::uint8_t* coverage,
                   std::int32_t count, Paint paint) {
  std::int64_t first = 0;
  std::int64_t last = 0;
  if (!coverage || !ClipSpan(canvas, x, y, count, first, last)) return;
  IntermediatePixel* row = canvas.pixels + static_cast<std::int64_t>(y) * canvas.width;
  for (std::int64_t i = first; i < last; ++i) {
    const std::uint32_t c8 = coverage[i - x];
    CompositeOne(row[i], c8 == 255 ? kScale : c8 * kScale / 255, paint);
  }
}

void CompositeSpanFine(Canvas& canvas, std::int32_t x, std::int32_t y,
                       const std::uint16_t* coverage, std::int32_t count, Paint paint) {
  std::int64_t first = 0;
  std::int64_t last = 0;
  if (!coverage || !ClipSpan(canvas, x, y, count, first, last)) return;
  IntermediatePixel* row = canvas.pixels + static_cast<std::int64_t>(y) * canvas.width;
  for (std::int64_t i = first; i < last; ++i) CompositeOne(row[i], coverage[i - x], paint);
}

void CompositePixel(IntermediatePixel& target, const IntermediatePixel& source) {
  Over(target, source.c0, source.c1, source.c2, source.alpha);
}

}  // namespace trelm::engine
