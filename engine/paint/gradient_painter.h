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

 private:
  enum class Mode { Last, Linear, Radial };

  // The dithered colours of `count` pixels from (x, y) into m_row.
  void Sources(std::int32_t x, std::int32_t y, std::int32_t count);
  // The ramp position (0 to kSteps) of t after the spread; `beyond` when a padded end holds.
  std::int32_t Step(double t, bool& beyond) const;
  double T(double px, double py) const;
  IntermediatePixel* At(std::int32_t x, std::int32_t y) const {
    return m_canvas.pixels + static_cast<std::ptrdiff_t>(y) * m_canvas.width + x;
  }

  Canvas& m_canvas;
  const GradientRamp& m_ramp;
  GradientSpread m_spread;
  Mode m_mode = Mode::Last;
  // Linear: t = m_a * px + m_b * py + m_c in canvas pixels.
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
};

}  // namespace trelm::engine
