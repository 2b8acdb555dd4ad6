// The paint of a gradient fill or outline: for each pixel, t from the pixel centre's place in the
// shape's box, spread beyond 0..1 (pad, repeat, reflect), the ramp's colour there, then an
// ordered dither of one 8-bit step, and the result composited with the rasteriser's coverage.
//
// Geometry in the box's own units, (0, 0) its top left and (1, 1) its bottom right:
// - linear: t is the projection of the point on the line from (x0, y0) to (x1, y1), 0 at the
//   first point and 1 at the second (lines of one colour are perpendicular to it in the unit box,
//   so they slant with a box that is not square);
// - radial: t is 0 at the focus (x1, y1) and 1 on the circle of `radius` around (x0, y0); each
//   t lies on the circle between the two, centre and radius moved in proportion. A focus on or
//   outside the circle is moved inside it, onto the line to the centre at 99.9 % of the radius
//   (beyond it the colours would not cover the plane).
// - degenerate gradients (both points the same, radius 0, an empty box) paint their last stop's
//   colour everywhere, as if everything lay beyond the end.
//
// Banding: the ramp holds the colours at the buffer's 15-bit precision, and each pixel gets a
// dither from an 8 x 8 Bayer matrix by its canvas position: (2 b + 1) on the 0..0x7FFF scale for
// b = 0..63, that is up to one step of the 8-bit output, added to every channel (alpha held to
// 0x7FFF and the colour to alpha). The system's conversion to 8 bits truncates, so each output
// byte is on average the exact value and a slow fade shows no steps. Stretches of one colour
// (beyond a padded end, between two stops of one colour, a degenerate gradient) are not
// dithered, and the pattern is fixed on the canvas, so still frames stay still.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_data.h"
#include "engine/image/image_placement.h"
#include "engine/paint/gradient_ramp.h"
#include "engine/raster/canvas.h"
#include "engine/raster/composite_row.h"
#include "engine/raster/span_painter.h"

namespace trelm::engine {

// The dither added at canvas pixel (x, y), on the 0..0x7FFF scale.
std::uint16_t GradientDither(std::int32_t x, std::int32_t y);

class GradientPainter final : public SpanPainter {
 public:
  // `box`: the shape's box in canvas pixels. `canvas` and `ramp` must outlive the painter.
  GradientPainter(Canvas& canvas, const Gradient& gradient, const GradientRamp& ramp,
                  const ImageRect& box);

  void PaintRun(std::int32_t x, std::int32_t y, std::int32_t count,
                std::uint16_t coverage) override;
  void PaintCells(std::int32_t x, std::int32_t y, const std::uint16_t* coverage,
                  std::int32_t count) override;

  // True when every pixel's colour takes its own computation (radial, or linear along neither
  // axis): worth making once for a box that stays (Render) and compositing from there.
  bool PerPixel() const;
  // The dithered colours of the canvas pixels of `area` (as PaintRun would composite them).
  HRESULT Render(const PixelRect& area, PlacedImage& out) const;

 private:
  enum class Mode { Last, Linear, Radial };

  // The dithered colours of `count` pixels from (x, y).
  void Sources(std::int32_t x, std::int32_t y, std::int32_t count, IntermediatePixel* out) const;
  template <GradientSpread kSpread>
  void Row(std::int32_t x, std::int32_t y, std::int32_t count, IntermediatePixel* out) const;
  // The colour at a ramp position (in 1/65536 of a step, before the spread), with `dither`.
  template <GradientSpread kSpread>
  IntermediatePixel Colour(std::int64_t position, std::uint32_t dither) const;
  static std::int64_t Position(double t);
  // The eight dithered forms of row y's one colour (a gradient along y only).
  template <GradientSpread kSpread>
  void Pattern(std::int32_t y, IntermediatePixel* pattern) const;
  // Row y of a gradient along x only, indexed by canvas column, made on first use of its dither
  // phase.
  const IntermediatePixel* Across(std::int32_t y);
  // The colours of `count` pixels from (x, y), from the rows made before where there are some.
  const IntermediatePixel* Colours(std::int32_t x, std::int32_t y, std::int32_t count);
  IntermediatePixel* Scratch(std::int32_t count);
  IntermediatePixel* At(std::int32_t x, std::int32_t y) const {
    return m_canvas.pixels + static_cast<std::ptrdiff_t>(y) * m_canvas.width + x;
  }

  Canvas& m_canvas;
  const CompositeKernels& m_kernels;
  const GradientRamp& m_ramp;
  GradientSpread m_spread;
  Mode m_mode = Mode::Last;
  // Linear: t = m_a * px + m_b * py + m_c at pixel centres (px, py) in canvas pixels.
  double m_a = 0;
  double m_b = 0;
  double m_c = 0;
  // Radial, in the box's units: the box, the focus, centre minus focus, e.e - r^2 (negative).
  double m_left = 0;
  double m_top = 0;
  double m_width = 1;
  double m_height = 1;
  double m_fx = 0;
  double m_fy = 0;
  double m_ex = 0;
  double m_ey = 0;
  double m_quadratic = -1;
  std::vector<IntermediatePixel> m_row;
  // A gradient along x only: its rows over [m_acrossLeft, m_acrossRight), one per dither phase.
  std::int32_t m_acrossLeft = 0;
  std::int32_t m_acrossRight = 0;
  std::uint32_t m_acrossMade = 0;
  std::vector<IntermediatePixel> m_across;
};

}  // namespace trelm::engine
