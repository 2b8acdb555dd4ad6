/*
 * Turns a gradient's stops into the lookup table that the row kernels read. Build samples
 * GradientColourAt at evenly spaced t, then compares neighbouring samples to mark stretches of one
 * colour, and last adds the two end entries and takes a new serial. Builds share nothing but the
 * atomic serial counter.
 */
#include "engine/paint/gradient_ramp.h"

#include <atomic>
#include <cmath>

#include "engine/raster/canvas.h"

namespace trelm::engine {
namespace {

std::uint16_t Mix(std::uint16_t a, std::uint16_t b, double f) {
  // The difference is taken in double, so a falling channel gives a negative step instead of
  // wrapping: from 10 to 5 at f = 0.5, 7.5 + 0.5 floors to 8.
  return static_cast<std::uint16_t>(std::floor(a + (static_cast<double>(b) - a) * f + 0.5));
}

IntermediatePixel Premultiplied(std::uint32_t argb) {
  const Paint p = PaintFromArgb(argb);
  return IntermediatePixel{p.c0, p.c1, p.c2, p.alpha};
}

bool Same(const IntermediatePixel& a, const IntermediatePixel& b) {
  return a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2 && a.alpha == b.alpha;
}

std::atomic<std::uint64_t> g_rampSerial{0};

}  // namespace

IntermediatePixel GradientColourAt(const Gradient& gradient, double t) {
  const std::size_t n = gradient.stopCount;
  if (n == 0) return IntermediatePixel{0, 0, 0, 0};
  // The last stop at or before t: later stops of the same position win.
  std::size_t at = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (gradient.stops[i].position <= t) at = i;
  }
  if (at == n) return Premultiplied(gradient.stops[0].argb);
  if (at + 1 == n) return Premultiplied(gradient.stops[n - 1].argb);
  const GradientStop& from = gradient.stops[at];
  const GradientStop& to = gradient.stops[at + 1];
  // The divisor is above zero: stop `at` is the last one at or before t, so the next lies beyond
  // t, and f stays in 0 up to 1.
  const double f = (t - from.position) / (to.position - from.position);
  const IntermediatePixel a = Premultiplied(from.argb);
  const IntermediatePixel b = Premultiplied(to.argb);
  return IntermediatePixel{Mix(a.c0, b.c0, f), Mix(a.c1, b.c1, f), Mix(a.c2, b.c2, f),
                           Mix(a.alpha, b.alpha, f)};
}

void GradientRamp::Build(const Gradient& gradient) {
  std::array<IntermediatePixel, kSteps + 1> entries;
  m_opaque = true;
  for (std::int32_t i = 0; i <= kSteps; ++i) {
    entries[static_cast<std::size_t>(i)] =
        GradientColourAt(gradient, static_cast<double>(i) / kSteps);
    m_opaque = m_opaque && entries[static_cast<std::size_t>(i)].alpha == kFullScale;
  }
  // A second pass, since an entry needs its right neighbour too. It compares the unmarked
  // `entries`, as a mark already set in m_table would make equal colours differ. A missing
  // neighbour at either end counts as equal.
  for (std::int32_t i = 0; i <= kSteps; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const bool left = i == 0 || Same(entries[k - 1], entries[k]);
    const bool right = i == kSteps || Same(entries[k + 1], entries[k]);
    m_table[k] = entries[k];
    if (left && right) m_table[k].alpha |= kRampFlat;
  }
  m_table[kSteps + 1] = entries[0];
  m_table[kSteps + 2] = entries[kSteps];
  m_table[kSteps + 1].alpha |= kRampFlat;
  m_table[kSteps + 2].alpha |= kRampFlat;
  // Incrementing first makes 1 the first serial, which leaves 0 to a ramp not yet built.
  m_serial = ++g_rampSerial;
}

}  // namespace trelm::engine
