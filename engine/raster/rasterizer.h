// Fills a flattened path into a canvas with exact-area antialiasing: each pixel's coverage is
// the area of it that the path covers under the fill rule (the rule is applied to the
// area-weighted winding of each pixel), on the 0..0x7FFF scale. Only the rows that the path
// touches inside the canvas are visited, and the scratch rows are kept between fills.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine_data.h"
#include "engine/raster/canvas.h"
#include "engine/raster/path.h"

namespace trelm::engine {

class Rasterizer {
 public:
  void Fill(Canvas& canvas, const Path& path, FillRule rule, Paint paint);

 private:
  void Accumulate(double xa, double xb, double d);
  void AccumulateClipped(double xa, double ya, double xb, double yb, int direction);

  std::vector<float> m_accumulator;  // width + 2 cells of one row
  std::vector<std::uint16_t> m_coverage;
  std::vector<const Edge*> m_sorted;
  std::vector<const Edge*> m_active;
  std::int32_t m_width = 0;
  std::int32_t m_touchedMin = 0;
  std::int32_t m_touchedMax = -1;
};

}  // namespace trelm::engine
