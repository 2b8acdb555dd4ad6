// Fills a flattened path with exact-area antialiasing: each pixel's coverage is the area of it
// that the path covers under the fill rule (the rule is applied to the area-weighted winding of
// each pixel), on the 0..0x7FFF scale. Only the rows that the path touches inside the canvas and
// its clip are visited, and within a row coverage is worked out only in the cells that edges
// cross: between them it is constant, and goes to the painter as one run (see span_painter.h).
// Rows whose only edges are the same vertical ones across the whole row (the sides of a
// rectangle, the straight middle of a rounded one) have the same coverage: the first of them is
// worked out, the others take its runs and cells again. The scratch rows are kept between fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine_data.h"
#include "engine/raster/canvas.h"
#include "engine/raster/path.h"
#include "engine/raster/span_painter.h"

namespace trelm::engine {

class Rasterizer {
 public:
  // `canvas` gives the size and the clip rectangle; the painter owns the pixels.
  void Fill(const Canvas& canvas, const Path& path, FillRule rule, SpanPainter& painter);

  // A fill drawn later, or in parts: `sorted` receives the edges of `path` that Fill would take
  // for `canvas` and its clip, in the order it takes them. FillSorted with them and the path's
  // top and bottom then paints what Fill paints, byte for byte, in the rows of a canvas whose clip
  // is that one or inside it; it looks only at the edges that start above the rows painted.
  void SortEdges(const Canvas& canvas, const Path& path, std::vector<Edge>& sorted);
  void FillSorted(const Canvas& canvas, const Edge* edges, std::size_t count, double top,
                  double bottom, FillRule rule, SpanPainter& painter);

 private:
  // Accumulator cells that pieces of edge wrote, [first, last], and the coverage of the stretch
  // of unwritten cells before them.
  struct Rows {
    double first;  // the first row visited
    double end;    // one past the last
  };
  struct CellRange {
    std::int32_t first;
    std::int32_t last;
    std::uint16_t before;
  };

  // A call PaintRow made to the painter: a run of `coverage`, or cells (coverage 0) whose
  // coverage is in m_coverage from x on.
  struct PaintCall {
    std::int32_t x;
    std::int32_t count;
    std::uint16_t coverage;
  };

  bool RowsOf(const Canvas& canvas, double top, double bottom, Rows& rows) const;
  void FillRows(const Canvas& canvas, const Rows& rows, FillRule rule, SpanPainter& painter);
  void Accumulate(double xa, double xb, double d);
  void AccumulateClipped(double xa, double ya, double xb, double yb, int direction);
  void PaintRow(std::int32_t y, FillRule rule, std::int32_t clipLeft, std::int32_t clipRight,
                SpanPainter& painter);

  std::vector<float> m_accumulator;  // width + 3 cells of one row
  std::vector<std::uint16_t> m_coverage;
  std::vector<CellRange> m_ranges;  // of the current row
  std::vector<const Edge*> m_sorted;
  std::vector<const Edge*> m_active;
  std::int32_t m_width = 0;
  std::int32_t m_end = 0;  // one past the last cell an edge piece of the row ends in
  // The calls of the last row painted, kept when that row's only edges were vertical ones across
  // it (m_repeatable): a row after it with the same edges is painted the same.
  std::vector<PaintCall> m_calls;
  bool m_recording = false;
  bool m_repeatable = false;
};

}  // namespace trelm::engine
