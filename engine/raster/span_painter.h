// The interface between the rasteriser and what a fill paints with. The rasteriser works out
// coverage; a painter turns it into pixels (a constant colour, and later gradients or images).
//
// For each row a fill touches, the rasteriser hands over, from left to right:
//   - runs: `count` pixels that share one coverage, the inside of a shape (full coverage,
//     0x7FFF) or a band of constant partial coverage between edges;
//   - cells: `count` pixels each with its own coverage, where edges cross the row.
// Everything handed over lies inside the canvas and its clip rectangle. Coverage is on the
// 0..0x7FFF scale; a run's coverage is never 0, a cell's may be. Pixels not handed over are left
// alone.
#pragma once

#include <cstdint>

namespace trelm::engine {

class SpanPainter {
 public:
  virtual void PaintRun(std::int32_t x, std::int32_t y, std::int32_t count,
                        std::uint16_t coverage) = 0;
  virtual void PaintCells(std::int32_t x, std::int32_t y, const std::uint16_t* coverage,
                          std::int32_t count) = 0;

 protected:
  ~SpanPainter() = default;
};

}  // namespace trelm::engine
