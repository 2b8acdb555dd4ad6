/*
 * Paints a fill in one colour with composite kernels chosen once at construction; positions are
 * not checked here, so callers must stay inside the canvas.
 */
#include "engine/raster/solid_painter.h"

namespace trelm::engine {

SolidPainter::SolidPainter(Canvas& canvas, Paint paint)
    : m_canvas(canvas),
      m_paint{paint.c0, paint.c1, paint.c2, paint.alpha},
      m_kernels(ActiveCompositeKernels()) {}

void SolidPainter::PaintRun(std::int32_t x, std::int32_t y, std::int32_t count,
                            std::uint16_t coverage) {
  if (coverage >= kFullCoverage) {
    // At full alpha nothing of the destination shows through, so the row can be overwritten
    // without blending.
    if (m_paint.alpha >= kFullCoverage) {
      m_kernels.fill(At(x, y), count, m_paint);
    } else {
      m_kernels.solid(At(x, y), count, m_paint);
    }
    return;
  }
  const IntermediatePixel source = ScaledPixel(m_paint, coverage);
  m_kernels.solid(At(x, y), count, source);
}

void SolidPainter::PaintCells(std::int32_t x, std::int32_t y, const std::uint16_t* coverage,
                              std::int32_t count) {
  // The paint goes in unscaled because coverage, possibly 0, varies per cell.
  m_kernels.fine(At(x, y), coverage, count, m_paint);
}

}  // namespace trelm::engine
