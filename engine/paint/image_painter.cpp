/*
 * Paints the rasteriser's spans with the pixels of a placed image. Both paint methods first cut
 * the span to the image with Clip, then pass the canvas row and the matching image pixels to a
 * composite kernel, with one coverage for a run or one per pixel for cells. Spans are cut to the
 * image but not to the canvas, so the caller must keep them inside it.
 */
#include "engine/paint/image_painter.h"

#include <algorithm>
#include <cstring>

#include "engine/raster/composite_row.h"

namespace trelm::engine {

// The sums are 64-bit so that a large origin and offset cannot overflow.
ImagePainter::ImagePainter(Canvas& canvas, const PlacedImage& image, std::int32_t originX,
                           std::int32_t originY)
    : m_canvas(canvas),
      m_kernels(ActiveCompositeKernels()),
      m_image(image),
      m_left(static_cast<std::int64_t>(originX) + image.left),
      m_top(static_cast<std::int64_t>(originY) + image.top) {}

std::int32_t ImagePainter::Clip(std::int32_t x, std::int32_t y, std::int32_t count,
                                std::int32_t& first, const IntermediatePixel*& sources) const {
  const std::int64_t row = y - m_top;
  if (row < 0 || row >= m_image.height) return 0;
  const std::int64_t from = std::max<std::int64_t>(x, m_left);
  const std::int64_t to =
      std::min<std::int64_t>(static_cast<std::int64_t>(x) + count, m_left + m_image.width);
  // A span wholly beside the image leaves first and sources unset, so callers must test for 0
  // before using them.
  if (from >= to) return 0;
  first = static_cast<std::int32_t>(from);
  sources = m_image.pixels.data() + static_cast<std::size_t>(row) * m_image.width +
            static_cast<std::size_t>(from - m_left);
  return static_cast<std::int32_t>(to - from);
}

void ImagePainter::PaintRun(std::int32_t x, std::int32_t y, std::int32_t count,
                            std::uint16_t coverage) {
  std::int32_t first = 0;
  const IntermediatePixel* sources = nullptr;
  const std::int32_t n = Clip(x, y, count, first, sources);
  if (n == 0) return;
  IntermediatePixel* row = CanvasRow(m_canvas, y);
  // Both conditions matter: partial coverage or a translucent pixel has to blend with the canvas.
  if (coverage >= kFullScale && m_image.opaque) {
    // Opaque pixels fully covered replace what is there, as over() gives.
    std::memcpy(row + first, sources, static_cast<std::size_t>(n) * sizeof(IntermediatePixel));
    return;
  }
  m_kernels.sources(row + first, sources, n, coverage);
}

void ImagePainter::PaintCells(std::int32_t x, std::int32_t y, const std::uint16_t* coverage,
                              std::int32_t count) {
  std::int32_t first = 0;
  const IntermediatePixel* sources = nullptr;
  const std::int32_t n = Clip(x, y, count, first, sources);
  if (n == 0) return;
  IntermediatePixel* row = CanvasRow(m_canvas, y);
  // The coverage starts at x, not at the clipped start: with x = 10 and first = 14 the first four
  // values are skipped.
  m_kernels.sourcesFine(row + first, sources, coverage + (first - x), n);
}

}  // namespace trelm::engine
