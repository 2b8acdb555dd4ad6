// A path flattened to straight edges in canvas pixel coordinates: moves, lines, quadratic and
// cubic curves (flattened to within a tenth of a pixel, with a bounded number of pieces), and
// closes. Every subpath is closed when filled. Pixel (i, j) covers [i, i + 1) x [j, j + 1).
#pragma once

#include <cstddef>
#include <vector>

namespace trelm::engine {

struct Edge {
  double x0 = 0;
  double y0 = 0;  // y0 < y1 always
  double x1 = 0;
  double y1 = 0;
  int direction = 1;  // +1 when the path runs downwards, -1 upwards
  double slope = 0;   // (x1 - x0) / (y1 - y0): x per unit of y
};

class Path {
 public:
  void Clear();
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void QuadraticTo(double cx, double cy, double x, double y);
  void CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void Close();

  // An ellipse centred at (cx, cy) with radii rx, ry, as one closed subpath.
  void AddEllipse(double cx, double cy, double rx, double ry);
  // A rectangle with corners of radius `radius` (0: square corners), as one closed subpath.
  void AddRoundedRect(double left, double top, double right, double bottom, double radius);

  const std::vector<Edge>& edges() const { return m_edges; }
  bool empty() const { return m_edges.empty(); }
  // The bounds of all edges (meaningful when not empty).
  double left() const { return m_left; }
  double top() const { return m_top; }
  double right() const { return m_right; }
  double bottom() const { return m_bottom; }

 private:
  void AddEdge(double x0, double y0, double x1, double y1);
  void AddArc(double cx, double cy, double rx, double ry, double from, double to);

  std::vector<Edge> m_edges;
  double m_startX = 0;
  double m_startY = 0;
  double m_x = 0;
  double m_y = 0;
  bool m_open = false;
  double m_left = 0;
  double m_top = 0;
  double m_right = 0;
  double m_bottom = 0;
};

}  // namespace trelm::engine
