#include "engine/raster/rasterizer.h"

#include <algorithm>
#include <cmath>

namespace trelm::engine {

// Adds the signed area that a piece of edge inside one row, from x = xa to x = xb (both within
// 0..width) with height d (negative when it runs upwards), leaves to the right of itself. The
// running sum of the cells then gives each pixel's winding-weighted coverage.
void Rasterizer::Accumulate(double xa, double xb, double d) {
  float* acc = m_accumulator.data();
  const double x0 = std::min(xa, xb);
  const double x1 = std::max(xa, xb);
  const double x0floor = std::floor(x0);
  const auto x0i = static_cast<std::int32_t>(x0floor);
  const double x1ceil = std::ceil(x1);
  const auto x1i = static_cast<std::int32_t>(x1ceil);
  m_end = std::max(m_end, std::min(x1i + 1, m_width + 1));
  if (x1i <= x0i + 1) {
    m_ranges.push_back(CellRange{x0i, x0i + 1, 0});
    const double xmf = 0.5 * (xa + xb) - x0floor;
    acc[x0i] += static_cast<float>(d - d * xmf);
    acc[x0i + 1] += static_cast<float>(d * xmf);
    return;
  }
  m_ranges.push_back(CellRange{x0i, x1i, 0});
  const double s = 1.0 / (x1 - x0);
  const double x0f = x0 - x0floor;
  const double a0 = 0.5 * s * (1 - x0f) * (1 - x0f);
  const double x1f = x1 - x1ceil + 1;
  const double am = 0.5 * s * x1f * x1f;
  acc[x0i] += static_cast<float>(d * a0);
  if (x1i == x0i + 2) {
    acc[x0i + 1] += static_cast<float>(d * (1 - a0 - am));
  } else {
    const double a1 = s * (1.5 - x0f);
    acc[x0i + 1] += static_cast<float>(d * (a1 - a0));
    for (std::int32_t xi = x0i + 2; xi < x1i - 1; ++xi) acc[xi] += static_cast<float>(d * s);
    const double a2 = a1 + (x1i - x0i - 3) * s;
    acc[x1i - 1] += static_cast<float>(d * (1 - a2 - am));
  }
  acc[x1i] += static_cast<float>(d * am);
}

// A piece of edge inside one row, split where it leaves 0..width: the parts outside become
// vertical at the canvas border, which keeps the winding of every pixel inside right.
void Rasterizer::AccumulateClipped(double xa, double ya, double xb, double yb, int direction) {
  const double w = m_width;
  const double dx = xb - xa;
  // Inside the canvas no border cuts the piece: its cut parameters (border - xa) / dx fall
  // outside (0, 1), which rounding keeps (dx is the rounded xb - xa, and rounding is monotone).
  // This is the loop below for the one part [0, 1].
  if (xa >= 0 && xa <= w && xb >= 0 && xb <= w) {
    Accumulate(xa, std::clamp(xa + dx, 0.0, w), (yb - ya) * direction);
    return;
  }
  double cuts[4] = {0, 1, 1, 1};
  int n = 1;
  if (dx != 0) {
    for (const double border : {0.0, w}) {
      const double t = (border - xa) / dx;
      if (t > 0 && t < 1) cuts[n++] = t;
    }
  }
  if (n == 3 && cuts[2] < cuts[1]) std::swap(cuts[1], cuts[2]);
  cuts[n] = 1;
  for (int i = 0; i < n; ++i) {
    const double t0 = cuts[i];
    const double t1 = cuts[i + 1];
    if (t1 <= t0) continue;
    const double p0 = std::clamp(xa + dx * t0, 0.0, w);
    const double p1 = std::clamp(xa + dx * t1, 0.0, w);
    Accumulate(p0, p1, (yb - ya) * (t1 - t0) * direction);
  }
}

namespace {

// A pixel's coverage from the running sum of the cells up to it.
inline std::uint16_t CoverageOf(float sum, FillRule rule) {
  float value = std::abs(sum);
  if (rule == FillRule::EvenOdd) {
    if (value >= 2) value = std::fmod(value, 2.0f);  // below 2 the remainder is the value
    if (value > 1) value = 2 - value;
  } else if (value > 1) {
    value = 1;
  }
  return static_cast<std::uint16_t>(value * kFullCoverage + 0.5f);
}

}  // namespace

// The running sum of the cells gives each pixel's coverage. Cells that no edge piece wrote hold
// 0, so across them the sum, and the coverage, stay as they are: only the written cells are
// summed, and each stretch between them is one run. Cells are evaluated up to the last one an
// edge piece ends in (m_end); all written cells are cleared for the next row. The sum is taken
// over the whole row before the painter is called, in one loop as if every cell were visited.
void Rasterizer::PaintRow(std::int32_t y, FillRule rule, std::int32_t clipLeft,
                          std::int32_t clipRight, SpanPainter& painter) {
  std::sort(m_ranges.begin(), m_ranges.end(),
            [](const CellRange& a, const CellRange& b) { return a.first < b.first; });
  std::size_t merged = 0;
  for (const CellRange& range : m_ranges) {
    if (merged > 0 && range.first <= m_ranges[merged - 1].last + 1) {
      m_ranges[merged - 1].last = std::max(m_ranges[merged - 1].last, range.last);
    } else {
      m_ranges[merged++] = range;
    }
  }
  m_ranges.resize(merged);

  const std::int32_t end = std::min(m_width, m_end);
  float* acc = m_accumulator.data();
  std::uint16_t* coverage = m_coverage.data();
  float sum = 0;
  for (CellRange& range : m_ranges) {
    range.before = CoverageOf(sum, rule);
    const std::int32_t evaluated = std::max(range.first, std::min(range.last + 1, end));
    for (std::int32_t c = range.first; c < evaluated; ++c) {
      sum += acc[c];
      acc[c] = 0;
      coverage[c] = CoverageOf(sum, rule);
    }
    for (std::int32_t c = evaluated; c <= range.last; ++c) acc[c] = 0;
  }

  const std::int32_t paintLeft = std::max(clipLeft, 0);
  const std::int32_t paintRight = std::min(clipRight, end);
  std::int32_t x = m_ranges.front().first;
  for (const CellRange& range : m_ranges) {
    const std::int32_t runLeft = std::max(x, paintLeft);
    const std::int32_t runRight = std::min(range.first, paintRight);
    if (runLeft < runRight && range.before) {
      painter.PaintRun(runLeft, y, runRight - runLeft, range.before);
      if (m_recording) m_calls.push_back(PaintCall{runLeft, runRight - runLeft, range.before});
    }
    // Cells at either end that come out uncovered are left out.
    std::int32_t cellsLeft = std::max(range.first, paintLeft);
    std::int32_t cellsRight = std::min(range.last + 1, paintRight);
    while (cellsLeft < cellsRight && coverage[cellsLeft] == 0) ++cellsLeft;
    while (cellsLeft < cellsRight && coverage[cellsRight - 1] == 0) --cellsRight;
    if (cellsLeft < cellsRight) {
      painter.PaintCells(cellsLeft, y, coverage + cellsLeft, cellsRight - cellsLeft);
      if (m_recording) m_calls.push_back(PaintCall{cellsLeft, cellsRight - cellsLeft, 0});
    }
    x = range.last + 1;
  }
}

void Rasterizer::Fill(const Canvas& canvas, const Path& path, FillRule rule, SpanPainter& painter) {
  if (path.empty()) return;
  Rows rows;
  if (!RowsOf(canvas, path.top(), path.bottom(), rows)) return;
  m_sorted.clear();
  for (const Edge& edge : path.edges()) {
    if (edge.y1 > rows.first && edge.y0 < rows.end) m_sorted.push_back(&edge);
  }
  std::sort(m_sorted.begin(), m_sorted.end(),
            [](const Edge* a, const Edge* b) { return a->y0 < b->y0; });
  FillRows(canvas, rows, rule, painter);
}

void Rasterizer::SortEdges(const Canvas& canvas, const Path& path, std::vector<Edge>& sorted) {
  sorted.clear();
  Rows rows;
  if (path.empty() || !RowsOf(canvas, path.top(), path.bottom(), rows)) return;
  // The order Fill takes them in: the same selection, sorted by the same comparison.
  m_sorted.clear();
  for (const Edge& edge : path.edges()) {
    if (edge.y1 > rows.first && edge.y0 < rows.end) m_sorted.push_back(&edge);
  }
  std::sort(m_sorted.begin(), m_sorted.end(),
            [](const Edge* a, const Edge* b) { return a->y0 < b->y0; });
  sorted.reserve(m_sorted.size());
  for (const Edge* edge : m_sorted) sorted.push_back(*edge);
}

void Rasterizer::FillSorted(const Canvas& canvas, const Edge* edges, std::size_t count, double top,
                            double bottom, FillRule rule, SpanPainter& painter) {
  Rows rows;
  if (count == 0 || !RowsOf(canvas, top, bottom, rows)) return;
  // A selection of a sorted list keeps its order: every row gets its active edges in the order
  // that a fill of the whole list gives them.
  m_sorted.clear();
  for (std::size_t i = 0; i < count && edges[i].y0 < rows.end; ++i) {
    if (edges[i].y1 > rows.first) m_sorted.push_back(&edges[i]);
  }
  FillRows(canvas, rows, rule, painter);
}

bool Rasterizer::RowsOf(const Canvas& canvas, double top, double bottom, Rows& rows) const {
  if (canvas.width <= 0 || canvas.height <= 0) return false;
  rows.first = std::max({0.0, std::floor(top), static_cast<double>(canvas.clipTop)});
  rows.end = std::min({static_cast<double>(canvas.height), std::ceil(bottom),
                       static_cast<double>(canvas.clipBottom)});
  return rows.first < rows.end && canvas.clipLeft < canvas.clipRight;
}

void Rasterizer::FillRows(const Canvas& canvas, const Rows& rows, FillRule rule,
                          SpanPainter& painter) {
  m_width = canvas.width;
  const auto cells = static_cast<std::size_t>(canvas.width) + 3;
  if (m_accumulator.size() < cells) m_accumulator.assign(cells, 0.0f);
  if (m_coverage.size() < cells) m_coverage.resize(cells);

  m_active.clear();
  m_repeatable = false;
  std::size_t next = 0;

  for (auto y = static_cast<std::int32_t>(rows.first); y < static_cast<std::int32_t>(rows.end);
       ++y) {
    const double rowTop = y;
    const double rowBottom = y + 1.0;
    bool changed = false;
    while (next < m_sorted.size() && m_sorted[next]->y0 < rowBottom) {
      m_active.push_back(m_sorted[next++]);
      changed = true;
    }
    std::size_t kept = 0;
    bool vertical = true;  // every edge vertical and across the whole row
    for (const Edge* edge : m_active) {
      if (edge->y1 <= rowTop) continue;  // finished: dropped from the active list
      m_active[kept++] = edge;
      vertical = vertical && edge->slope == 0 && edge->y0 <= rowTop && edge->y1 >= rowBottom;
    }
    changed = changed || kept != m_active.size();
    m_active.resize(kept);
    if (vertical && !changed && m_repeatable) {
      // The same edge pieces, in the same order, as in the row before: the same coverage.
      for (const PaintCall& call : m_calls) {
        if (call.coverage != 0) {
          painter.PaintRun(call.x, y, call.count, call.coverage);
        } else {
          painter.PaintCells(call.x, y, m_coverage.data() + call.x, call.count);
        }
      }
      continue;
    }
    m_ranges.clear();
    // Each edge piece adds at most three ranges (split at both borders). The room is made before
    // any cell is written: a fill that runs out of memory leaves the accumulator clear.
    m_ranges.reserve(3 * m_active.size());
    m_end = -1;
    for (const Edge* edge : m_active) {
      const double ya = std::max(rowTop, edge->y0);
      const double yb = std::min(rowBottom, edge->y1);
      if (yb <= ya) continue;
      const double xa = edge->x0 + (ya - edge->y0) * edge->slope;
      const double xb = edge->x0 + (yb - edge->y0) * edge->slope;
      AccumulateClipped(xa, ya, xb, yb, edge->direction);
    }
    m_calls.clear();
    m_recording = vertical;
    if (!m_ranges.empty()) PaintRow(y, rule, canvas.clipLeft, canvas.clipRight, painter);
    m_recording = false;
    m_repeatable = vertical;
  }
}

}  // namespace trelm::engine
