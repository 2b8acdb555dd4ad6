// The paint of an image fill: the image resampled for the shape's placement (image_cache.h), its
// pixels composited one to one with the rasteriser's coverage, so the shape's outline clips it
// with the same antialiasing as a solid fill. Pixels of the shape that the image does not cover
// (beside a contained image) are left as they are.
#pragma once

#include <cstdint>

#include "engine/image/image_placement.h"
#include "engine/raster/canvas.h"
#include "engine/raster/composite_row.h"
#include "engine/raster/span_painter.h"

namespace trelm::engine {

class ImagePainter final : public SpanPainter {
 public:
  // The placed image's pixel (i, j) lies on canvas pixel (originX + left + i, originY + top + j).
  // `canvas` and `image` must outlive the painter.
  ImagePainter(Canvas& canvas, const PlacedImage& image, std::int32_t originX,
               std::int32_t originY);

  void PaintRun(std::int32_t x, std::int32_t y, std::int32_t count,
                std::uint16_t coverage) override;
  void PaintCells(std::int32_t x, std::int32_t y, const std::uint16_t* coverage,
                  std::int32_t count) override;

 private:
  // The part of [x, x + count) of row y that the image covers: its start, its length (0: none),
  // and the image's pixels there.
  std::int32_t Clip(std::int32_t x, std::int32_t y, std::int32_t count, std::int32_t& first,
                    const IntermediatePixel*& sources) const;

  Canvas& m_canvas;
  const CompositeKernels& m_kernels;
  const PlacedImage& m_image;
  std::int64_t m_left;
  std::int64_t m_top;
};

}  // namespace trelm::engine
