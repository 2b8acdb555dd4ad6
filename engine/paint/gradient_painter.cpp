#include "engine/paint/gradient_painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/raster/composite_row.h"

namespace trelm::engine {
namespace {

constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

constexpr double kFocusInside = 0.999;

inline IntermediatePixel Dithered(const IntermediatePixel& p, std::uint32_t d) {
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
    : m_canvas(canvas),
      m_kernels(ActiveCompositeKernels()),
      m_ramp(ramp),
      m_spread(gradient.spread) {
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
    if (m_b == 0 && m_a != 0) {
      // One colour down each column: the rows differ only in their dither, so the eight of
      // them are made once, over the box's part of the canvas, and copied.
      m_acrossLeft = static_cast<std::int32_t>(
          std::clamp(std::floor(box.left), 0.0, static_cast<double>(canvas.width)));
      m_acrossRight = static_cast<std::int32_t>(
          std::clamp(std::ceil(box.right), 0.0, static_cast<double>(canvas.width)));
    }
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

// Positions along the ramp in 1/65536 of a step: t = 1 is kOneStep * kSteps.
constexpr int kFraction = 16;
constexpr std::int64_t kEnd = std::int64_t{GradientRamp::kSteps} << kFraction;

std::int64_t GradientPainter::Position(double t) {
  // Far beyond the ends the spread no longer tells positions apart finely; the bound keeps the
  // fixed-point value in range.
  return static_cast<std::int64_t>(std::clamp(t, -1e9, 1e9) * static_cast<double>(kEnd));
}

template <GradientSpread kSpread>
inline IntermediatePixel GradientPainter::Colour(std::int64_t position,
                                                 std::uint32_t dither) const {
  std::int64_t p = position;
  if constexpr (kSpread == GradientSpread::Pad) {
    // Beyond either end: that end's colour, one colour however far, not dithered.
    if (p <= 0) return m_ramp.entry(0);
    if (p >= kEnd) return m_ramp.entry(GradientRamp::kSteps);
  } else if constexpr (kSpread == GradientSpread::Repeat) {
    p &= kEnd - 1;
  } else {
    p &= 2 * kEnd - 1;
    if (p > kEnd) p = 2 * kEnd - p;
  }
  const auto step =
      static_cast<std::int32_t>((p + (std::int64_t{1} << (kFraction - 1))) >> kFraction);
  const IntermediatePixel& colour = m_ramp.entry(step);
  return m_ramp.flat(step) ? colour : Dithered(colour, dither);
}

template <GradientSpread kSpread>
void GradientPainter::Row(std::int32_t x, std::int32_t y, std::int32_t count,
                          IntermediatePixel* out) const {
  const std::uint8_t* bayer = kBayer[y & 7];
  const double py = y + 0.5;
  if (m_mode == Mode::Linear) {
    // t moves by m_a from one pixel to the next.
    std::int64_t p = Position(m_a * (x + 0.5) + m_b * py + m_c);
    const std::int64_t dp = Position(m_a);
    for (std::int32_t i = 0; i < count; ++i, p += dp) {
      out[i] = Colour<kSpread>(p, 2u * bayer[(x + i) & 7] + 1);
    }
    return;
  }
  // Radial: the circle through the point, |d - t e| = t r with d = p - focus, solved for t >= 0,
  // in the box's units; d moves by 1 / width along the row.
  const double dy = (py - m_top) / m_height - m_fy;
  const double du = 1 / m_width;
  double dx = (x + 0.5 - m_left) / m_width - m_fx;
  const double inverse = 1 / m_quadratic;
  for (std::int32_t i = 0; i < count; ++i, dx += du) {
    const double b = dx * m_ex + dy * m_ey;
    const double c = dx * dx + dy * dy;
    const double t = (b - std::sqrt(std::max(0.0, b * b - m_quadratic * c))) * inverse;
    out[i] = Colour<kSpread>(Position(t), 2u * bayer[(x + i) & 7] + 1);
  }
}

template <GradientSpread kSpread>
void GradientPainter::Pattern(std::int32_t y, IntermediatePixel* pattern) const {
  const std::int64_t p = Position(m_b * (y + 0.5) + m_c);
  for (std::int32_t k = 0; k < 8; ++k) pattern[k] = Colour<kSpread>(p, 2u * kBayer[y & 7][k] + 1);
}

const IntermediatePixel* GradientPainter::Across(std::int32_t y) {
  const std::int32_t phase = y & 7;
  const auto width = static_cast<std::size_t>(m_acrossRight - m_acrossLeft);
  if (m_across.empty()) m_across.resize(8 * width);
  IntermediatePixel* row = m_across.data() + static_cast<std::size_t>(phase) * width;
  if (!(m_acrossMade & (1u << phase))) {
    Sources(m_acrossLeft, y, m_acrossRight - m_acrossLeft, row);
    m_acrossMade |= 1u << phase;
  }
  return row - m_acrossLeft;
}

void GradientPainter::Sources(std::int32_t x, std::int32_t y, std::int32_t count,
                              IntermediatePixel* out) const {
  if (m_mode == Mode::Last) {
    std::fill(out, out + count, m_ramp.entry(GradientRamp::kSteps));
    return;
  }
  if (m_mode == Mode::Linear && m_a == 0) {
    // One colour down each row: its eight dithered forms, repeated.
    IntermediatePixel pattern[8];
    switch (m_spread) {
      case GradientSpread::Pad:
        Pattern<GradientSpread::Pad>(y, pattern);
        break;
      case GradientSpread::Repeat:
        Pattern<GradientSpread::Repeat>(y, pattern);
        break;
      case GradientSpread::Reflect:
        Pattern<GradientSpread::Reflect>(y, pattern);
        break;
    }
    std::int32_t i = 0;
    for (; i < count && ((x + i) & 7) != 0; ++i) out[i] = pattern[(x + i) & 7];
    for (; i + 8 <= count; i += 8) std::memcpy(out + i, pattern, sizeof pattern);
    for (; i < count; ++i) out[i] = pattern[(x + i) & 7];
    return;
  }
  switch (m_spread) {
    case GradientSpread::Pad:
      Row<GradientSpread::Pad>(x, y, count, out);
      break;
    case GradientSpread::Repeat:
      Row<GradientSpread::Repeat>(x, y, count, out);
      break;
    case GradientSpread::Reflect:
      Row<GradientSpread::Reflect>(x, y, count, out);
      break;
  }
}

bool GradientPainter::PerPixel() const {
  return m_mode == Mode::Radial || (m_mode == Mode::Linear && m_a != 0 && m_b != 0);
}

HRESULT GradientPainter::Render(const PixelRect& area, PlacedImage& out) const {
  out = PlacedImage{};
  if (area.right <= area.left || area.bottom <= area.top) return S_OK;
  const auto width = static_cast<std::size_t>(area.right - area.left);
  const auto height = static_cast<std::size_t>(area.bottom - area.top);
  try {
    out.pixels.resize(width * height);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  out.left = area.left;
  out.top = area.top;
  out.width = static_cast<std::int32_t>(width);
  out.height = static_cast<std::int32_t>(height);
  for (std::size_t j = 0; j < height; ++j) {
    Sources(area.left, area.top + static_cast<std::int32_t>(j), out.width,
            out.pixels.data() + j * width);
  }
  out.opaque = m_ramp.opaque();
  return S_OK;
}

const IntermediatePixel* GradientPainter::Colours(std::int32_t x, std::int32_t y,
                                                  std::int32_t count) {
  if (m_acrossRight > m_acrossLeft && x >= m_acrossLeft && x + count <= m_acrossRight) {
    return Across(y) + x;
  }
  IntermediatePixel* row = Scratch(count);
  Sources(x, y, count, row);
  return row;
}

void GradientPainter::PaintRun(std::int32_t x, std::int32_t y, std::int32_t count,
                               std::uint16_t coverage) {
  const IntermediatePixel* colours = nullptr;
  if (coverage >= kFullScale && m_ramp.opaque()) {
    // Opaque colours fully covering their pixels replace them.
    if (m_acrossRight > m_acrossLeft) {
      std::memcpy(At(x, y), Colours(x, y, count),
                  static_cast<std::size_t>(count) * sizeof(IntermediatePixel));
    } else {
      Sources(x, y, count, At(x, y));
    }
    return;
  }
  colours = Colours(x, y, count);
  m_kernels.sources(At(x, y), colours, count, coverage);
}

void GradientPainter::PaintCells(std::int32_t x, std::int32_t y, const std::uint16_t* coverage,
                                 std::int32_t count) {
  m_kernels.sourcesFine(At(x, y), Colours(x, y, count), coverage, count);
}

IntermediatePixel* GradientPainter::Scratch(std::int32_t count) {
  if (m_row.size() < static_cast<std::size_t>(count)) m_row.resize(static_cast<std::size_t>(count));
  return m_row.data();
}

}  // namespace trelm::engine
