// The reference engine's view of the intermediate buffer it draws into: width x height pixels of
// four 16-bit premultiplied channels (c0 blue, c1 green, c2 red, alpha), full scale 0x7FFF, top
// row first. Everything the engine draws is composited over what is already there ("over"), and
// nothing is ever written outside the canvas, whatever rectangles the caller passes.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "render/pixel_formats.h"

namespace trelm::engine {

struct Canvas {
  IntermediatePixel* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The canvas row that `pixels` starts at: a canvas whose clip holds rows [firstRow, ...) only
  // may keep just those (a band of rows drawn on its own); 0 for one that holds every row.
  std::int32_t firstRow = 0;
  // An optional clip inside the canvas, [clipLeft, clipRight) x [clipTop, clipBottom); the
  // defaults clip nothing. The span functions honour it.
  std::int32_t clipLeft = 0;
  std::int32_t clipTop = 0;
  std::int32_t clipRight = INT32_MAX;
  std::int32_t clipBottom = INT32_MAX;
};

// Row y of the canvas (a row it holds).
inline IntermediatePixel* CanvasRow(const Canvas& canvas, std::int32_t y) {
  return canvas.pixels + (static_cast<std::ptrdiff_t>(y) - canvas.firstRow) * canvas.width;
}

// A colour to paint with, premultiplied on the 0..0x7FFF scale (channels never above alpha).
struct Paint {
  std::uint16_t c0 = 0;
  std::uint16_t c1 = 0;
  std::uint16_t c2 = 0;
  std::uint16_t alpha = 0;
};

// 0xAARRGGBB with AA the opacity (0xFF opaque) to a premultiplied paint.
Paint PaintFromArgb(std::uint32_t argb);

// `paint` with its opacity scaled by `opacity` (0..0x7FFF).
Paint ScalePaint(Paint paint, std::uint32_t opacity);

// Full coverage on the fine scale of CompositeSpanFine.
inline constexpr std::uint16_t kFullCoverage = 0x7FFF;

// Composites `paint`, scaled by per-pixel coverage (0..255), over `count` pixels of row `y`
// starting at column `x`. The span is clipped to the canvas.
void CompositeSpan(Canvas& canvas, std::int32_t x, std::int32_t y, const std::uint8_t* coverage,
                   std::int32_t count, Paint paint);

// Composites `paint`, scaled by a block of 8-bit coverage (a glyph's image: `rows` rows of
// `width` values, `stride` bytes from the start of one row to the next) whose top left value
// lands on pixel (x, y). The block is clipped to the canvas and its clip; a caller that draws a
// band of rows passes the block's rows in that band, or sets the canvas's clip rows.
void CompositeCoverageBlock(Canvas& canvas, std::int32_t x, std::int32_t y,
                            const std::uint8_t* coverage, std::ptrdiff_t stride, std::int32_t width,
                            std::int32_t rows, Paint paint);

// As CompositeSpan with coverage on the 0..0x7FFF scale (the shape rasteriser's precision).
void CompositeSpanFine(Canvas& canvas, std::int32_t x, std::int32_t y,
                       const std::uint16_t* coverage, std::int32_t count, Paint paint);

// Composites `count` pixels of 8-bit premultiplied colour (blue, green, red, alpha; a colour
// glyph's image), scaled by `opacity` (0..0x7FFF), over row `y` from column `x`. The span is
// clipped to the canvas.
void CompositeColourSpan(Canvas& canvas, std::int32_t x, std::int32_t y, const std::uint8_t* bgra,
                         std::int32_t count, std::uint32_t opacity);

// Composites one premultiplied pixel `source` over `target`.
void CompositePixel(IntermediatePixel& target, const IntermediatePixel& source);

}  // namespace trelm::engine
