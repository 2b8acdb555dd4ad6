// The constant-colour paint of fills. A fully covered run of an opaque colour is a plain fill, any
// other run composites one source scaled once by the run's coverage, and edge cells composite
// with their own coverage: all through the composite kernels (composite_row.h), with the same
// bytes as compositing pixel by pixel.
#pragma once

#include "engine/raster/canvas.h"
#include "engine/raster/composite_row.h"
#include "engine/raster/span_painter.h"

namespace trelm::engine {

class SolidPainter final : public SpanPainter {
 public:
  // `canvas` must have pixels; it must outlive the painter.
  SolidPainter(Canvas& canvas, Paint paint);

  void PaintRun(std::int32_t x, std::int32_t y, std::int32_t count,
                std::uint16_t coverage) override;
  void PaintCells(std::int32_t x, std::int32_t y, const std::uint16_t* coverage,
                  std::int32_t count) override;

 private:
  IntermediatePixel* At(std::int32_t x, std::int32_t y) const { return CanvasRow(m_canvas, y) + x; }

  Canvas& m_canvas;
  IntermediatePixel m_paint;
  const CompositeKernels& m_kernels;
};

}  // namespace trelm::engine
