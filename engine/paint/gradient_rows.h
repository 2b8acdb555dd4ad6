// The rows that fills of linear gradients copy from, kept between fills: a gradient whose lines
// of one colour slant (or stand upright, along x only) is made as eight rows, one per dither phase,
// over the stretch of the gradient its shape covers, and every canvas row copies a piece of one
// of them (gradient_painter.h). A shape that stays where it is makes them once; the last 32
// sets are kept, within 4 MiB of rows between them (one set may pass that: rows of at most
// kMaxWidth take 512 KiB), so the gradients of a frame with many plates keep theirs from one
// frame to the next, a shape that moves makes only its eight rows again, and a region holds no
// more than that however wide its gradients are. Also the scratch row that fills compute colours
// into.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_data.h"
#include "render/pixel_formats.h"

namespace trelm::engine {

// What the rows' pixels follow from: the ramp (GradientRamp::serial), the spread, the gradient's
// t along the rows (a per pixel, c at the start), and the stretch of the rows.
struct GradientRowsKey {
  std::uint64_t ramp = 0;
  GradientSpread spread = GradientSpread::Pad;
  double a = 0;
  double c = 0;
  std::int64_t left = 0;
  std::int32_t width = 0;
  friend bool operator==(const GradientRowsKey&, const GradientRowsKey&) = default;
};

class GradientRows {
 public:
  // At most this many pixels per row, and sets kept.
  static constexpr std::int32_t kMaxWidth = 8192;
  static constexpr std::size_t kKeptSets = 32;
  static constexpr std::size_t kKeptBytes = std::size_t{4} << 20;

  struct Set {
    GradientRowsKey key;
    // Eight rows of key.width, by dither phase.
    std::vector<IntermediatePixel> pixels;
    std::uint32_t made = 0;  // bit j: row j has been made
    std::uint64_t used = 0;
  };

  // The set for `key`: the one kept for it, or the least recently used one given to it with no
  // row made. Throws std::bad_alloc.
  Set& Rows(const GradientRowsKey& key);

  // A scratch row of at least `count` pixels. Throws std::bad_alloc.
  IntermediatePixel* Scratch(std::int32_t count);

  void Clear();

  // The bytes the kept rows take.
  std::size_t HeldBytes() const;

 private:
  // Frees a set's rows; it matches no gradient until it is given to one.
  static void Release(Set& set);

  std::vector<Set> m_sets;
  std::uint64_t m_clock = 0;
  std::vector<IntermediatePixel> m_scratch;
};

}  // namespace trelm::engine
