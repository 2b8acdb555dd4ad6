// A gradient's colours along t from 0 to 1, premultiplied on the 0..0x7FFF scale, in kSteps + 1
// entries (entry i holds t = i / kSteps): what a gradient painter looks up for each pixel.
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
#include "render/pixel_formats.h"

namespace trelm::engine {

// The colour of `gradient` at t in 0..1, computed exactly (the ramp's entries are this at
// t = i / kSteps).
IntermediatePixel GradientColourAt(const Gradient& gradient, double t);

class GradientRamp {
 public:
  static constexpr std::int32_t kSteps = 1024;

  void Build(const Gradient& gradient);

  const IntermediatePixel& entry(std::int32_t i) const {
    return m_entries[static_cast<std::size_t>(i)];
  }
  // True where entry i equals both its neighbours: a stretch of one colour, which is not
  // dithered.
  bool flat(std::int32_t i) const { return m_flat[static_cast<std::size_t>(i)]; }
  // Every entry opaque.
  bool opaque() const { return m_opaque; }

 private:
  std::array<IntermediatePixel, kSteps + 1> m_entries{};
  std::array<bool, kSteps + 1> m_flat{};
  bool m_opaque = false;
};

}  // namespace trelm::engine
