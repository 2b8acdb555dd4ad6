/*
 * Turns canvas positions into dithered gradient colours and composites them with the rasteriser's
 * coverage. The constructor settles the mode: it starts as Last, so a return before another mode
 * is set paints the ramp's last entry. PaintRun and PaintCells then take colours from rows made
 * once, from kept radial entries or straight from the row kernels. Some translucent linear runs
 * are held in m_waiting rather than composited at once, so Finish has to follow the last run.
 * Render and RenderEntries write colours to an image instead of the canvas.
 */
#include "engine/paint/gradient_painter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/paint/gradient_dither.h"

namespace trelm::engine {
namespace {

constexpr double kFocusInside = 0.999;

// A box's first whole pixel is held within +-2^30.
constexpr double kOriginBound = 1073741824.0;

// Beyond this ratio of the change of t down a row to its change along it, the lines of one
// colour are taken as level (the change along a row is below 2^-30 of that down one row).
constexpr double kLevelRatio = 1073741824.0;

// Pad positions are held within +-2^30, anchors' steps within 2^29: the positions of a run stay
// in 32 bits and keep which side of the ends they are on.
constexpr std::int64_t kPadBound = std::int64_t{1} << 30;
constexpr std::int64_t kStepBound = std::int64_t{1} << 29;
constexpr std::int32_t kMaxAnchorBits = 8;

// t in 1/65536 of a ramp step. Far beyond the ends the spread no longer tells positions apart
// finely; the bound keeps the fixed-point value in range.
std::int64_t Position(double t) {
  // t = 1 lands on kRampEnd and t = 0.5 on half of it; the cast drops what is left of a fraction
  // toward zero.
  return static_cast<std::int64_t>(std::clamp(t, -1e9, 1e9) * static_cast<double>(kRampEnd));
}

// Serves columns as well as rows. The edge is clamped while still a double, because converting one
// outside the range of int32 is undefined: with a limit of 100, an edge of -3.0 gives 0 and one of
// 250.0 gives 100.
std::int32_t RowStart(double edge, std::int32_t limit) {
  return static_cast<std::int32_t>(std::clamp(edge, 0.0, static_cast<double>(limit)));
}

}  // namespace

GradientPainter::GradientPainter(Canvas& canvas, const Gradient& gradient, const GradientRamp& ramp,
                                 const ImageRect& box, GradientRows& rows)
    : m_canvas(canvas),
      m_kernels(ActiveCompositeKernels()),
      m_gradientKernels(ActiveGradientKernels()),
      m_ramp(ramp),
      m_rows(rows),
      m_spread(gradient.spread) {
  const double left = box.left;
  const double top = box.top;
  const double width = box.right - box.left;
  const double height = box.bottom - box.top;
  // Written as a negated comparison so that a NaN size is turned away too, which width <= 0 would
  // let through.
  if (!(width > 0) || !(height > 0)) return;
  if (gradient.kind == GradientKind::Linear) {
    const double dx = gradient.x1 - gradient.x0;
    const double dy = gradient.y1 - gradient.y0;
    const double length2 = dx * dx + dy * dy;
    if (!(length2 > 0)) return;
    // t = ((u - x0) dx + (v - y0) dy) / |d|^2 with u = (px - left) / width, likewise v.
    m_a = dx / (width * length2);
    m_b = dy / (height * length2);
    m_c =
        -(left / width + gradient.x0) * dx / length2 - (top / height + gradient.y0) * dy / length2;
    // A tiny box or a very short line can push these quotients to infinity; the gradient then
    // counts as degenerate.
    if (!std::isfinite(m_a) || !std::isfinite(m_b) || !std::isfinite(m_c)) return;
    // The test for zero comes first, so the ratio is not taken with a zero divisor. Below this
    // point the ratio is at most 2^30, which keeps Shift within 2^61 for an int32 row and so
    // inside its 64 bits.
    if (m_a == 0 || std::abs(m_b / m_a) > kLevelRatio) {
      // One colour along each row.
      m_mode = Mode::Down;
      return;
    }
    m_mode = Mode::Linear;
    m_shiftRatio = m_b / m_a;
    m_rowC = m_c + 0.5 * m_b;
    const std::int64_t step = Position(m_a);
    // Looks for the longest block whose steps add less than 2^29 to its anchor: at 8 bits the step
    // may be up to 2^21, and 255 such steps stay below 2^29, so a start within 2^30 plus the steps
    // fits 32 bits. A steeper step halves the block, down to 0 bits, where each pixel is its own
    // anchor.
    m_anchorBits = kMaxAnchorBits;
    while (m_anchorBits > 0 && std::abs(step) > kStepBound >> m_anchorBits) --m_anchorBits;
    // The clamp changes a value only when the anchor bits have come down to 0; the offset from the
    // anchor is then 0, so the position handed to the kernel is still exact.
    m_step = static_cast<std::int32_t>(std::clamp<std::int64_t>(step, -kStepBound, kStepBound));

    // The rows made once: over the box's part of the canvas and its clip, when eight rows of it
    // are at most half of its pixels.
    const std::int32_t xLeft =
        std::max(RowStart(std::floor(left), canvas.width), std::max(0, canvas.clipLeft));
    const std::int32_t xRight = std::min(RowStart(std::ceil(box.right), canvas.width),
                                         std::min(canvas.width, canvas.clipRight));
    const std::int32_t yTop =
        std::max(RowStart(std::floor(top), canvas.height), std::max(0, canvas.clipTop));
    const std::int32_t yBottom = std::min(RowStart(std::ceil(box.bottom), canvas.height),
                                          std::min(canvas.height, canvas.clipBottom));
    if (xRight <= xLeft || yBottom <= yTop) return;
    // Shift is monotonic in y, so the first and last rows give the extremes of k. With 100 columns
    // and shifts from 0 to 40, the made rows must span 140 pixels.
    const std::int64_t first = Shift(yTop);
    const std::int64_t last = Shift(yBottom - 1);
    const std::int64_t madeWidth = (xRight - xLeft) + std::abs(last - first);
    const std::int64_t area = static_cast<std::int64_t>(xRight - xLeft) * (yBottom - yTop);
    // Eight rows being at most half the area means 16 * madeWidth <= area: a made width of 140
    // over 100 columns pays from 2240 pixels, that is 23 rows. Otherwise m_made stays null and
    // runs are computed one by one.
    if (madeWidth > GradientRows::kMaxWidth || 16 * madeWidth > area) return;
    m_madeLeft = xLeft + std::min(first, last);
    m_madeWidth = static_cast<std::int32_t>(madeWidth);
    // The key has to cover what LinearColours reads besides the dither; m_step and m_anchorBits
    // are left out because they follow from m_a. Nothing is computed here: Made fills a phase on
    // first use.
    m_made =
        &rows.Rows(GradientRowsKey{ramp.serial(), m_spread, m_a, m_rowC, m_madeLeft, m_madeWidth});
    return;
  }
  const double r = gradient.radius;
  if (!(r > 0)) return;
  double fx = gradient.x1;
  double fy = gradient.y1;
  double ex = gradient.x0 - fx;
  double ey = gradient.y0 - fy;
  const double e = std::sqrt(ex * ex + ey * ey);
  // With radius 0.5, centre (0.5, 0.5) and focus (1.5, 0.5), e is 1 and scale 0.4995, so the focus
  // moves to (0.9995, 0.5), still on the same side of the centre.
  if (e > kFocusInside * r) {
    const double scale = kFocusInside * r / e;
    ex *= scale;
    ey *= scale;
    fx = gradient.x0 - ex;
    fy = gradient.y0 - ey;
  }
  // A point p from the focus is on the circle of t when |p - t e| = t r, which makes this the
  // factor of t^2. The focus held at 0.999 r keeps it at or below about -0.002 r^2, so it can be
  // divided by.
  const double quadratic = ex * ex + ey * ey - r * r;
  // Clamped before the cast, which would be undefined for a box far off the canvas. A left edge of
  // 10.25 gives origin 10 and fraction 0.25; one of -0.5 gives -1 and 0.5.
  m_originX = static_cast<std::int32_t>(std::clamp(std::floor(left), -kOriginBound, kOriginBound));
  m_originY = static_cast<std::int32_t>(std::clamp(std::floor(top), -kOriginBound, kOriginBound));
  m_leftFraction = left - m_originX;
  m_topFraction = top - m_originY;
  m_width = width;
  // Counts partly covered pixels at both edges: a box from 10.25 to 20.5 has 21 - 10 = 11 columns.
  m_boxColumns = static_cast<std::int64_t>(std::clamp(std::ceil(box.right), -4e9, 4e9)) - m_originX;
  m_boxRows = static_cast<std::int64_t>(std::clamp(std::ceil(box.bottom), -4e9, 4e9)) - m_originY;
  m_radial.du = static_cast<float>(1 / width);
  m_radial.u0 = static_cast<float>((0.5 - m_leftFraction) / width - fx);
  m_radial.ex = static_cast<float>(ex);
  m_radial.q = static_cast<float>(quadratic);
  m_radial.inverse = static_cast<float>(1 / quadratic);
  m_height = height;
  m_fy = fy;
  m_ey = ey;
  // Checked after narrowing, since a value that is finite and negative as a double may become
  // infinite or zero as a float. The mode then stays Last.
  if (!std::isfinite(m_radial.du) || !std::isfinite(m_radial.u0) ||
      !std::isfinite(m_radial.inverse) || !(m_radial.q < 0)) {
    return;
  }
  m_mode = Mode::Radial;
}

std::int64_t GradientPainter::Shift(std::int32_t y) const {
  if (m_b == 0) return 0;
  return static_cast<std::int64_t>(std::floor(m_shiftRatio * y + 0.5));
}

std::int32_t GradientPainter::KernelPosition(double t) const {
  const std::int64_t p = Position(t);
  if (m_spread == GradientSpread::Pad) {
    return static_cast<std::int32_t>(std::clamp(p, -kPadBound, kPadBound));
  }
  // Two ramp lengths are a whole period for repeat and for reflect alike. The mask also brings
  // negative positions into range: t = -0.25 becomes 1.75 and t = 2.25 becomes 0.25. It is a
  // modulo just as long as kRampEnd is a power of two.
  return static_cast<std::int32_t>(p & (2 * std::int64_t{kRampEnd} - 1));
}

void GradientPainter::LinearColours(std::int64_t k, std::int32_t y, std::int32_t count,
                                    IntermediatePixel* out) const {
  const LinearRowFunction row = m_gradientKernels.linear[static_cast<int>(m_spread)];
  const std::int64_t block = std::int64_t{1} << m_anchorBits;
  while (count > 0) {
    // Rounds down for negative k too: with blocks of 256, k = -3 has anchor -256 and offset 253.
    // Anchors depend on k alone, not on where a run starts, so a made row and a run computed
    // directly agree on a pixel's position.
    const std::int64_t anchor = k & -block;
    const auto offset = static_cast<std::int32_t>(k - anchor);
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, block - offset));
    const std::int32_t start = KernelPosition(m_a * (static_cast<double>(anchor) + 0.5) + m_rowC);
    std::uint16_t dither[8];
    // Taken again for each block: the kernel reads the dither from the block's first pixel, and
    // blocks shorter than 8 would otherwise shift the pattern.
    RowDither(y, k, dither);
    row(out, n,
        static_cast<std::int32_t>(static_cast<std::uint32_t>(start) +
                                  static_cast<std::uint32_t>(offset * m_step)),
        m_step, dither, m_ramp.table());
    out += n;
    k += n;
    count -= n;
  }
}

RadialRow GradientPainter::RowOfBox(std::int64_t j) const {
  RadialRow row = m_radial;
  // The height of the row's centre above or below the focus, in box units; v and w are the parts
  // of the circle equation that stay constant along the row.
  const double dy = (static_cast<double>(j) + 0.5 - m_topFraction) / m_height - m_fy;
  row.v = static_cast<float>(dy * m_ey);
  row.w = static_cast<float>(dy * dy);
  return row;
}

void GradientPainter::RadialColours(std::int32_t x, std::int32_t y, std::int32_t count,
                                    IntermediatePixel* out) const {
  std::uint16_t dither[8];
  RowDither(y, x, dither);
  if (const IntermediatePixel* entries = Entries(x, y, count)) {
    m_gradientKernels.dither(out, entries, count, dither);
    return;
  }
  m_gradientKernels.radial[static_cast<int>(m_spread)](
      out, x - m_originX, count, RowOfBox(std::int64_t{y} - m_originY), dither, m_ramp.table());
}

const IntermediatePixel* GradientPainter::Entries(std::int32_t x, std::int32_t y,
                                                  std::int32_t count) const {
  if (!m_entries) return nullptr;
  const std::int64_t i = std::int64_t{x} - m_originX;
  const std::int64_t j = std::int64_t{y} - m_originY;
  // All or nothing: a run with one pixel outside the table is computed whole by the kernel. With
  // origin (10, 5) and a width of 20, canvas pixel (12, 7) is entry 2 * 20 + 2 = 42.
  if (i < 0 || i + count > m_entries->width || j < 0 || j >= m_entries->height) return nullptr;
  return m_entries->pixels.data() + static_cast<std::size_t>(j * m_entries->width + i);
}

bool GradientPainter::Place(BoxPlace& out) const {
  if (m_mode != Mode::Radial) return false;
  out = BoxPlace{ImageRect{m_leftFraction, m_topFraction, m_width, m_height}, m_originX, m_originY,
                 m_boxColumns, m_boxRows};
  return true;
}

HRESULT GradientPainter::RenderEntries(const PixelRect& area, PlacedImage& out) const {
  // A table whose entry k is {k, k, k, opaque}, every one flat: the row kernels give each pixel
  // the index of its ramp entry, undithered, which then picks the entry itself.
  static const std::array<IntermediatePixel, kRampTableSize> kIndices = [] {
    std::array<IntermediatePixel, kRampTableSize> table{};
    for (std::size_t k = 0; k < table.size(); ++k) {
      const auto v = static_cast<std::uint16_t>(k);
      table[k] = IntermediatePixel{v, v, v, static_cast<std::uint16_t>(kFullScale | kRampFlat)};
    }
    return table;
  }();
  out = PlacedImage{};
  if (m_mode != Mode::Radial || area.left != 0 || area.top != 0 || area.right <= 0 ||
      area.bottom <= 0) {
    return E_INVALIDARG;
  }
  const auto width = static_cast<std::size_t>(area.right);
  const auto height = static_cast<std::size_t>(area.bottom);
  try {
    out.pixels.resize(width * height);
  } catch (const std::bad_alloc&) {
    out = PlacedImage{};
    return E_OUTOFMEMORY;
  }
  out.width = area.right;
  out.height = area.bottom;
  const std::uint16_t none[8] = {};
  const IntermediatePixel* table = m_ramp.table();
  for (std::size_t j = 0; j < height; ++j) {
    IntermediatePixel* row = out.pixels.data() + j * width;
    m_gradientKernels.radial[static_cast<int>(m_spread)](
        row, 0, out.width, RowOfBox(static_cast<std::int64_t>(j)), none, kIndices.data());
    // Replaced in place: c0 holds the ramp index the kernel wrote until the entry itself, flat
    // mark included, overwrites it.
    for (std::size_t i = 0; i < width; ++i) row[i] = table[row[i].c0];
  }
  out.opaque = m_ramp.opaque();
  return S_OK;
}

const GradientPainter::RowPattern& GradientPainter::Pattern(std::int32_t y) {
  if (m_pattern.y == y) return m_pattern;
  std::uint16_t dither[8];
  RowDither(y, 0, dither);
  // Step 0 gives all eight pixels the row's one position, so they differ by dither alone. The
  // dither starts at column 0, which makes colour[i] the form for x mod 8 = i.
  m_gradientKernels.linear[static_cast<int>(m_spread)](
      m_pattern.colour, 8, KernelPosition(m_b * (y + 0.5) + m_c), 0, dither, m_ramp.table());
  m_pattern.y = y;
  m_pattern.flat = true;
  m_pattern.opaque = true;
  for (const IntermediatePixel& p : m_pattern.colour) {
    m_pattern.flat = m_pattern.flat && std::memcmp(&p, &m_pattern.colour[0], sizeof p) == 0;
    m_pattern.opaque = m_pattern.opaque && p.alpha >= kFullScale;
  }
  return m_pattern;
}

const IntermediatePixel* GradientPainter::Made(std::int32_t x, std::int32_t y, std::int32_t count) {
  if (!m_made) return nullptr;
  const std::int64_t k = x + Shift(y) - m_madeLeft;
  if (k < 0 || k + count > m_madeWidth) return nullptr;
  const std::int32_t phase = y & 7;
  IntermediatePixel* row = m_made->pixels.data() + static_cast<std::size_t>(phase) * m_madeWidth;
  // Filled over its whole width at the first request. LinearColours uses y just for the dither
  // phase, so what row 3 makes serves rows 11 and 19 as well.
  if (!(m_made->made & (1u << phase))) {
    LinearColours(m_madeLeft, y, m_madeWidth, row);
    m_made->made |= 1u << phase;
  }
  return row + k;
}

void GradientPainter::Sources(std::int32_t x, std::int32_t y, std::int32_t count,
                              IntermediatePixel* out) {
  switch (m_mode) {
    case Mode::Last:
      std::fill(out, out + count, m_ramp.entry(GradientRamp::kSteps));
      return;
    case Mode::Down: {
      const RowPattern& pattern = Pattern(y);
      for (std::int32_t i = 0; i < count; ++i) out[i] = pattern.colour[(x + i) & 7];
      return;
    }
    case Mode::Linear:
      if (const IntermediatePixel* made = Made(x, y, count)) {
        std::memcpy(out, made, static_cast<std::size_t>(count) * sizeof(IntermediatePixel));
      } else {
        LinearColours(x + Shift(y), y, count, out);
      }
      return;
    case Mode::Radial:
      RadialColours(x, y, count, out);
      return;
  }
}

const IntermediatePixel* GradientPainter::Colours(std::int32_t x, std::int32_t y,
                                                  std::int32_t count) {
  if (m_mode == Mode::Linear) {
    if (const IntermediatePixel* made = Made(x, y, count)) return made;
  }
  // This row is shared and refilled by later calls, so callers use the result at once. Waiting
  // runs must hold pointers from Made, not from here.
  IntermediatePixel* row = m_rows.Scratch(count);
  Sources(x, y, count, row);
  return row;
}

bool GradientPainter::PerPixel() const {
  return m_mode == Mode::Radial || (m_mode == Mode::Linear && !m_made);
}

HRESULT GradientPainter::Render(const PixelRect& area, PlacedImage& out) {
  out = PlacedImage{};
  // An empty area is no failure: it gives S_OK and an image without pixels.
  if (area.right <= area.left || area.bottom <= area.top) return S_OK;
  const auto width = static_cast<std::size_t>(area.right - area.left);
  const auto height = static_cast<std::size_t>(area.bottom - area.top);
  try {
    out.pixels.resize(width * height);
    out.left = area.left;
    out.top = area.top;
    out.width = static_cast<std::int32_t>(width);
    out.height = static_cast<std::int32_t>(height);
    for (std::size_t j = 0; j < height; ++j) {
      Sources(area.left, area.top + static_cast<std::int32_t>(j), out.width,
              out.pixels.data() + j * width);
    }
  } catch (const std::bad_alloc&) {
    out = PlacedImage{};
    return E_OUTOFMEMORY;
  }
  out.opaque = m_ramp.opaque();
  return S_OK;
}

void GradientPainter::PaintColour(IntermediatePixel* target, std::int32_t count,
                                  std::uint16_t coverage, const IntermediatePixel& colour) const {
  // Partial coverage scales alpha as well, so even an opaque colour has to be blended; fill is for
  // an opaque colour at full coverage.
  if (coverage < kFullScale) {
    m_kernels.solid(target, count, ScaledPixel(colour, coverage));
  } else if (colour.alpha >= kFullScale) {
    m_kernels.fill(target, count, colour);
  } else {
    m_kernels.solid(target, count, colour);
  }
}

void GradientPainter::PaintRun(std::int32_t x, std::int32_t y, std::int32_t count,
                               std::uint16_t coverage) {
  IntermediatePixel* target = At(x, y);
  if (m_mode == Mode::Last) {
    PaintColour(target, count, coverage, m_ramp.entry(GradientRamp::kSteps));
    return;
  }
  if (m_mode == Mode::Down) {
    const RowPattern& pattern = Pattern(y);
    if (pattern.flat) {
      PaintColour(target, count, coverage, pattern.colour[0]);
      return;
    }
    const bool full = coverage >= kFullScale;
    // The pattern turned so that its first form belongs to the run's first pixel: for x = 13 the
    // order is 5, 6, 7, 0, 1, 2, 3, 4.
    IntermediatePixel turned[8];
    for (std::int32_t i = 0; i < 8; ++i) {
      const IntermediatePixel& colour = pattern.colour[(x + i) & 7];
      turned[i] = full ? colour : ScaledPixel(colour, coverage);
    }
    if (full && pattern.opaque) {
      m_gradientKernels.patternFill(target, count, turned);
    } else {
      m_gradientKernels.patternOver(target, count, turned);
    }
    return;
  }
  if (coverage >= kFullScale && m_ramp.opaque()) {
    // Opaque colours fully covering their pixels replace them: copied from the rows made once,
    // or computed in place.
    Sources(x, y, count, target);
    return;
  }
  if (const IntermediatePixel* entries = Entries(x, y, count)) {
    std::uint16_t dither[8];
    RowDither(y, x, dither);
    m_gradientKernels.ditherOver(target, entries, count, coverage, dither);
    return;
  }
  // Waiting has no place for a coverage and Composite passes kFullScale, so a partly covered run
  // must be composited right away.
  if (coverage >= kFullScale && m_mode == Mode::Linear) {
    if (const IntermediatePixel* made = Made(x, y, count)) {
      Wait(Waiting{y, x, count, made});
      return;
    }
  }
  m_kernels.sources(target, Colours(x, y, count), count, coverage);
}

// Row 3 waits in slot 3 until row 11 pairs with it; row 19 then starts a new wait. A second run in
// row 3 pushes the first out to be composited alone. Until then the target pixels still hold what
// lay beneath, so nothing else may paint or read them in between.
void GradientPainter::Wait(const Waiting& run) {
  Waiting& waiting = m_waiting[run.y & 7];
  // The test for y >= 0 is needed for row 7: 7 - 8 is -1, the mark of an empty slot, which would
  // otherwise pass for a run to pair with.
  if (waiting.y >= 0 && waiting.y == run.y - 8) {
    CompositePair(waiting, run);
    waiting = Waiting{};
    return;
  }
  if (waiting.y >= 0) Composite(waiting, 0, waiting.count);
  waiting = run;
}

void GradientPainter::Composite(const Waiting& run, std::int32_t from, std::int32_t to) const {
  // CompositePair relies on an empty range doing nothing, as its end pieces often have no pixels.
  if (to > from) {
    m_kernels.sources(At(run.x + from, run.y), run.sources + from, to - from, kFullScale);
  }
}

// With above's sources at 100..150 of the made row and below's at 120..170, start is 20, end 50
// and offset -20: above does its first 20 pixels alone, 30 are shared, and below finishes its last
// 20. Comparing the pointers is valid because both runs have one dither phase and so one made row.
void GradientPainter::CompositePair(const Waiting& above, const Waiting& below) const {
  // Both runs' sources lie in one made row: the stretch they share, from each run's start.
  const std::ptrdiff_t start = std::max(above.sources, below.sources) - above.sources;
  const std::ptrdiff_t end =
      std::min(above.sources + above.count, below.sources + below.count) - above.sources;
  // A short common stretch is not worth splitting the runs for.
  constexpr std::ptrdiff_t kShortest = 8;
  // Runs without common sources end up here too, as end - start is then zero or negative.
  if (end - start < kShortest) {
    Composite(above, 0, above.count);
    Composite(below, 0, below.count);
    return;
  }
  const auto first = static_cast<std::int32_t>(start);
  const auto last = static_cast<std::int32_t>(end);
  const auto offset = static_cast<std::int32_t>(above.sources - below.sources);  // below's index
  // The parts past the shared stretch's end after it: the two-row kernel has asked for them.
  Composite(above, 0, first);
  Composite(below, 0, first + offset);
  m_kernels.sourcesTwo(At(above.x + first, above.y), At(below.x + first + offset, below.y),
                       above.sources + first, last - first);
  Composite(above, last, above.count);
  Composite(below, last + offset, below.count);
}

void GradientPainter::Finish() {
  for (Waiting& waiting : m_waiting) {
    if (waiting.y >= 0) Composite(waiting, 0, waiting.count);
    // Emptied so that another call does not composite the run twice.
    waiting = Waiting{};
  }
}

void GradientPainter::PaintCells(std::int32_t x, std::int32_t y, const std::uint16_t* coverage,
                                 std::int32_t count) {
  if (m_mode == Mode::Last) {
    m_kernels.fine(At(x, y), coverage, count, m_ramp.entry(GradientRamp::kSteps));
    return;
  }
  // Coverage that varies by pixel rules out waiting and writing straight to the canvas, so the
  // colours are fetched first and blended at once.
  m_kernels.sourcesFine(At(x, y), Colours(x, y, count), coverage, count);
}

}  // namespace trelm::engine
