/*
 * Converts colours to premultiplied paints on the 0..0x7FFF scale and composites them, or 8-bit
 * colour pixels, into the canvas. The span and block functions first intersect their rectangle
 * with the canvas and its clip, then move the destination and the input pointer by the same amount
 * so both stay aligned. Coverage goes to the kernels that ActiveCompositeKernels returns at that
 * call, while colour spans go pixel by pixel through CompositePixel. The arithmetic relies on
 * channels staying at or below alpha.
 */
#include "engine/raster/canvas.h"

#include <algorithm>

#include "engine/raster/composite_row.h"

namespace trelm::engine {
namespace {

constexpr std::uint32_t kScale = 0x7FFF;

inline IntermediatePixel PixelOf(const Paint& paint) {
  return IntermediatePixel{paint.c0, paint.c1, paint.c2, paint.alpha};
}

// Clips [x, x + count) of row y to the canvas; returns false when nothing is left.
inline bool ClipSpan(const Canvas& canvas, std::int32_t x, std::int32_t y, std::int32_t count,
                     std::int64_t& first, std::int64_t& last) {
  // The clip rows matter beyond appearance: a canvas holding only a band has no memory for other
  // rows, so this test must pass before CanvasRow is called.
  if (!canvas.pixels || count <= 0 || y < 0 || y >= canvas.height || y < canvas.clipTop ||
      y >= canvas.clipBottom) {
    return false;
  }
  // Worked in 64 bits so x + count cannot overflow. With x = -3, count = 10 and width = 5 the
  // result is [0, 5), and the caller starts 3 values into its input.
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
  // The channel is widened before it is multiplied by alpha, so it cannot exceed alpha. For
  // 0x80FF0000 alpha is 128 * 32767 / 255 = 16447, and red, stored in c2, is also 16447.
  auto channel = [alpha](std::uint32_t c8) {
    return static_cast<std::uint16_t>(c8 * kScale / 255 * alpha / kScale);
  };
  return Paint{channel(argb & 0xFF), channel((argb >> 8) & 0xFF), channel((argb >> 16) & 0xFF),
               static_cast<std::uint16_t>(alpha)};
}

Paint ScalePaint(Paint paint, std::uint32_t opacity) {
  // The clamp keeps each result within 16 bits. Truncating all four products by the same factor
  // keeps the channels at or below alpha.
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
  IntermediatePixel* row = CanvasRow(canvas, y);
  ActiveCompositeKernels().byte(row + first, coverage + (first - x),
                                static_cast<std::int32_t>(last - first), PixelOf(paint));
}

void CompositeCoverageBlock(Canvas& canvas, std::int32_t x, std::int32_t y,
                            const std::uint8_t* coverage, std::ptrdiff_t stride, std::int32_t width,
                            std::int32_t rows, Paint paint) {
  if (!coverage || !canvas.pixels || width <= 0 || rows <= 0) return;
  const std::int64_t first = std::max<std::int64_t>({x, 0, canvas.clipLeft});
  const std::int64_t last = std::min<std::int64_t>(
      {static_cast<std::int64_t>(x) + width, canvas.width, canvas.clipRight});
  const std::int64_t top = std::max<std::int64_t>({y, 0, canvas.clipTop});
  const std::int64_t bottom = std::min<std::int64_t>(
      {static_cast<std::int64_t>(y) + rows, canvas.height, canvas.clipBottom});
  // An empty intersection must leave before the row pointer is formed and the sizes are narrowed
  // to 32 bits.
  if (first >= last || top >= bottom) return;
  // Clipped rows and columns are skipped in the coverage too: with x = -3, y = -2 and stride 16,
  // reading starts at 2 * 16 + 3 = 35.
  ActiveCompositeKernels().blockByte(CanvasRow(canvas, static_cast<std::int32_t>(top)) + first,
                                     canvas.width, coverage + (top - y) * stride + (first - x),
                                     stride, static_cast<std::int32_t>(last - first),
                                     static_cast<std::int32_t>(bottom - top), PixelOf(paint));
}

void CompositeSpanFine(Canvas& canvas, std::int32_t x, std::int32_t y,
                       const std::uint16_t* coverage, std::int32_t count, Paint paint) {
  std::int64_t first = 0;
  std::int64_t last = 0;
  if (!coverage || !ClipSpan(canvas, x, y, count, first, last)) return;
  IntermediatePixel* row = CanvasRow(canvas, y);
  ActiveCompositeKernels().fine(row + first, coverage + (first - x),
                                static_cast<std::int32_t>(last - first), PixelOf(paint));
}

void CompositeColourSpan(Canvas& canvas, std::int32_t x, std::int32_t y, const std::uint8_t* bgra,
                         std::int32_t count, std::uint32_t opacity) {
  std::int64_t first = 0;
  std::int64_t last = 0;
  opacity = std::min(opacity, kScale);
  if (!bgra || opacity == 0 || !ClipSpan(canvas, x, y, count, first, last)) return;
  IntermediatePixel* row = CanvasRow(canvas, y);
  // 0..255 to 0..0x7FFF and scaled by the opacity: the same increasing map for every channel,
  // so colour at or below alpha stays so.
  auto scale = [opacity](std::uint32_t v8) { return DivScale(FineCoverage(v8) * opacity); };
  for (std::int64_t i = first; i < last; ++i) {
    const std::uint8_t* p = bgra + (i - x) * 4;
    // In a premultiplied pixel zero alpha means zero colour, so skipping it leaves the target as
    // compositing would.
    if (p[3] == 0) continue;
    CompositePixel(row[i], IntermediatePixel{static_cast<std::uint16_t>(scale(p[0])),
                                             static_cast<std::uint16_t>(scale(p[1])),
                                             static_cast<std::uint16_t>(scale(p[2])),
                                             static_cast<std::uint16_t>(scale(p[3]))});
  }
}

void CompositePixel(IntermediatePixel& target, const IntermediatePixel& source) {
  // Source alpha must not exceed 0x7FFF, or this subtraction wraps. Each sum then stays within
  // 0x7FFF: alpha 16384 over an opaque target gives 16384 + 16383 = 32767.
  const std::uint32_t keep = kScale - source.alpha;
  target.c0 = static_cast<std::uint16_t>(source.c0 + DivScale(target.c0 * keep));
  target.c1 = static_cast<std::uint16_t>(source.c1 + DivScale(target.c1 * keep));
  target.c2 = static_cast<std::uint16_t>(source.c2 + DivScale(target.c2 * keep));
  target.alpha = static_cast<std::uint16_t>(source.alpha + DivScale(target.alpha * keep));
}

}  // namespace trelm::engine
