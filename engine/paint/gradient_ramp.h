// A gradient's colours along t from 0 to 1, premultiplied on the 0..0x7FFF scale, in kSteps + 1
// entries (entry i holds t = i / kSteps): what a gradient painter looks up for each pixel, in the
// form its row kernels read (engine/paint/gradient_row.h).
//
// Colour at t: before the first stop the first stop's colour, after the last the last's; between
// two stops the premultiplied colours of both (PaintFromArgb) interpolated linearly, rounded to
// the nearest. Where two stops share a position the later one holds from there on (a hard edge).
// Interpolating premultiplied keeps a stop of no opacity from lending its colour: a fade from
// navy to transparent stays navy all the way.
#pragma once

#include <array>
#include <cstdint>

#include "engine/engine_data.h"
#include "engine/paint/gradient_row.h"
#include "render/pixel_formats.h"

namespace trelm::engine {

// The colour of `gradient` at t in 0..1, computed exactly (the ramp's entries are this at
// t = i / kSteps).
IntermediatePixel GradientColourAt(const Gradient& gradient, double t);

class GradientRamp {
 public:
  static constexpr std::int32_t kSteps = kRampSteps;

  void Build(const Gradient& gradient);

  IntermediatePixel entry(std::int32_t i) const {
    IntermediatePixel p = m_table[static_cast<std::size_t>(i)];
    p.alpha &= static_cast<std::uint16_t>(~kRampFlat);
    return p;
  }
  // True where entry i equals both its neighbours: a stretch of one colour, which is not
  // dithered.
  bool flat(std::int32_t i) const {
    return (m_table[static_cast<std::size_t>(i)].alpha & kRampFlat) != 0;
  }
  // Every entry opaque.
  bool opaque() const { return m_opaque; }
  // The entries with kRampFlat in the alpha of the flat ones, then entries 0 and kSteps again,
  // both marked flat (kRampTableSize in all).
  const IntermediatePixel* table() const { return m_table.data(); }
  // Tells this build of a ramp from every other one in the process (what is made from a ramp is
  // kept under it).
  std::uint64_t serial() const { return m_serial; }

 private:
  std::array<IntermediatePixel, kRampTableSize> m_table{};
  bool m_opaque = false;
  std::uint64_t m_serial = 0;
};

}  // namespace trelm::engine
