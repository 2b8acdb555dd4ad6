#include "engine/paint/gradient_painter.h"

#include <algorithm>
#include <cmath>

#include "engine/paint/source_row.h"

namespace trelm::engine {
namespace {

constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

constexpr double kFocusInside = 0.999;

IntermediatePixel Dithered(const IntermediatePixel& p, std::uint32_t d) {
  const std::uint32_t alpha = std::min<std::uint32_t>(p.alpha + d, kFullScale);
  auto channel = [&](std::uint16_t c) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(c + d, alpha));
  };
  return IntermediatePixel{channel(p.c0), channel(p.c1), channel(p.c2),
                           static_cast<std::uint16_t>(alpha)};
}

}  // namespace

std::uint16_t GradientDither(std::int32_t x, std::int32_t y) {
  return static_cast<std::uint16_t>(2 * kBayer[y & 7][x & 7] + 1);
}

GradientPainter::GradientPainter(Canvas& canvas, const Gradient& gradient, const GradientRamp& ramp,
                                 const ImageRect& box)
    : m_canvas(canvas), m_ramp(ramp), m_spread(gradient.spread) {
  m_left = box.left;
  m_top = box.top;
  m_width = box.right - box.left;
  m_height = box.bottom - box.top;
  if (!(m_width > 0) || !(m_height > 0)) return;
  if (gradient.kind == GradientKind::Linear) {
    const double dx = gradient.x1 - gradient.x0;
    const double dy = gradient.y1 - gradient.y0;
    const double length2 = dx * dx + dy * dy;
    if (!(length2 > 0)) return;
    // t = ((u - x0) dx + (v - y0) dy) / |d|^2 with u = (px - left) / width, likewise v.
    m_a = dx / (m_width * length2);
    m_b = dy / (m_height * length2);
    m_c = -(m_left / m_width + gradient.x0) * dx / length2 -
          (m_top / m_height + gradient.y0) * dy / length2;
    m_mode = Mode::Linear;
    return;
  }
  const double r = gradient.radius;
  if (!(r > 0)) return;
  double fx = gradient.x1;
  double fy = gradient.y1;
  double ex = gradient.x0 - fx;
  double ey = gradient.y0 - fy;
  const double e = std::sqrt(ex * ex + ey * ey);
  if (e > kFocusInside * r) {
    const double scale = kFocusInside * r / e;
    ex *= scale;
    ey *= scale;
    fx = gradient.x0 - ex;
    fy = gradient.y0 - ey;
  }
  m_fx = fx;
  m_fy = fy;
  m_ex = ex;
  m_ey = ey;
  m_quadratic = ex * ex + ey * ey - r * r;
  m_mode = Mode::Radial;
}

double GradientPainter::T(double px, double py) const {
  if (m_mode == Mode::Linear) return m_a * px + m_b * py + m_c;
  // The circle through the point: |d - t e| = t r with d = p - focus, solved for t >= 0.
  const double dx = (px - m_left) / m_width - m_fx;
  const double dy = (py - m_top) / m_height - m_fy;
  const double b = dx * m_ex + dy * m_ey;
  const double c = dx * dx + dy * dy;
  return (b - std::sqrt(std::max(0.0, b * b - m_quadratic * c))) / m_quadratic;
}

std::int32_t GradientPainter::Step(double t, bool& beyond) const {
  beyond = false;
  switch (m_spread) {
    case GradientSpread::Pad:
      // Beyond either end: that end's colour, one colour however far.
      beyond = !(t > 0 && t < 1);
      break;
    case GradientSpread::Repeat:
      t -= std::floor(t);
      break;
    case GradientSpread::Reflect:
      t -= 2 * std::floor(t / 2);
      if (t > 1) t = 2 - t;
      break;
  }
  t = std::clamp(t, 0.0, 1.0);
  return static_cast<std::int32_t>(t * GradientRamp::kSteps + 0.5);
}

void GradientPainter::Sources(std::int32_t x, std::int32_t y, std::int32_t count) {
  if (m_row.size() < static_cast<std::size_t>(count)) m_row.resize(static_cast<std::size_t>(count));
  IntermediatePixel* out = m_row.data();
  const std::uint8_t* bayer = kBayer[y & 7];
  if (m_mode == Mode::Last) {
    std::fill(out, out + count, m_ramp.entry(GradientRamp::kSteps));
    return;
  }
  const double py = y + 0.5;
  if (m_mode == Mode::Linear && m_a == 0) {
    // One colour along the row: the eight dithered versions of it, repeated.
    bool beyond = false;
    const std::int32_t step = Step(m_b * py + m_c, beyond);
    const IntermediatePixel& colour = m_ramp.entry(step);
    if (beyond || m_ramp.flat(step)) {
      std::fill(out, out + count, colour);
      return;
    }
    IntermediatePixel pattern[8];
    for (std::int32_t k = 0; k < 8; ++k) {
      pattern[(x + k) & 7] = Dithered(colour, 2u * bayer[(x + k) & 7] + 1);
    }
    for (std::int32_t i = 0; i < count; ++i) out[i] = pattern[(x + i) & 7];
    return;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    bool beyond = false;
    const std::int32_t step = Step(T(x + i + 0.5, py), beyond);
    const IntermediatePixel& colour = m_ramp.entry(step);
    out[i] = beyond || m_ramp.flat(step) ? colour : Dithered(colour, 2u * bayer[(x + i) & 7] + 1);
  }
}

void GradientPainter::PaintRun(std::int32_t x, std::int32_t y, std::int32_t count,
                               std::uint16_t coverage) {
  Sources(x, y, count);
  CompositeSourcesRun(At(x, y), m_row.data(), count, coverage);
}

void GradientPainter::PaintCells(std::int32_t x, std::int32_t y, const std::uint16_t* coverage,
                                 std::int32_t count) {
  Sources(x, y, count);
  CompositeSourcesCells(At(x, y), m_row.data(), coverage, count);
}

}  // namespace trelm::engine
