#include "engine/raster/path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trelm::engine {
namespace {

constexpr double kTolerance = 0.1;  // pixels between a curve and its flattening
constexpr int kMaxPieces = 1024;    // per curve or per full ellipse

// Pieces for a curve whose control polygon spans `extent` pixels: the flattening error of a
// uniform subdivision falls with the square of the piece count.
int CurvePieces(double extent) {
  if (!(extent > 0)) return 1;
  const double n = std::ceil(std::sqrt(extent / (8 * kTolerance)));
  return static_cast<int>(std::clamp(n, 1.0, static_cast<double>(kMaxPieces)));
}

// Pieces for a full turn around an ellipse of largest radius r.
int TurnPieces(double r) {
  if (!(r > kTolerance)) return 8;
  const double n = std::ceil(2 * std::numbers::pi / std::acos(1 - kTolerance / r));
  return static_cast<int>(std::clamp(n, 16.0, static_cast<double>(kMaxPieces)));
}

}  // namespace

void Path::Clear() {
  m_edges.clear();
  m_open = false;
}

void Path::AddEdge(double x0, double y0, double x1, double y1) {
  if (y0 == y1 || !std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) ||
      !std::isfinite(y1)) {
    return;  // horizontal edges add no coverage
  }
  Edge edge;
  if (y0 < y1) {
    edge = Edge{x0, y0, x1, y1, 1};
  } else {
    edge = Edge{x1, y1, x0, y0, -1};
  }
  edge.slope = (edge.x1 - edge.x0) / (edge.y1 - edge.y0);
  const double minX = std::min(x0, x1);
  const double maxX = std::max(x0, x1);
  if (m_edges.empty()) {
    m_left = minX;
    m_top = edge.y0;
    m_right = maxX;
    m_bottom = edge.y1;
  } else {
    m_left = std::min(m_left, minX);
    m_top = std::min(m_top, edge.y0);
    m_right = std::max(m_right, maxX);
    m_bottom = std::max(m_bottom, edge.y1);
  }
  m_edges.push_back(edge);
}

void Path::MoveTo(double x, double y) {
  Close();
  m_startX = m_x = x;
  m_startY = m_y = y;
  m_open = true;
}

void Path::LineTo(double x, double y) {
  if (!m_open) MoveTo(m_x, m_y);
  AddEdge(m_x, m_y, x, y);
  m_x = x;
  m_y = y;
}

void Path::QuadraticTo(double cx, double cy, double x, double y) {
  const double extent =
      std::abs(cx - m_x) + std::abs(cy - m_y) + std::abs(x - cx) + std::abs(y - cy);
  const int n = CurvePieces(extent);
  const double x0 = m_x;
  const double y0 = m_y;
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double u = 1 - t;
    LineTo(u * u * x0 + 2 * u * t * cx + t * t * x, u * u * y0 + 2 * u * t * cy + t * t * y);
  }
}

void Path::CubicTo(double c1x, double c1y, double c2x, double c2y, double x, double y) {
  const double extent = std::abs(c1x - m_x) + std::abs(c1y - m_y) + std::abs(c2x - c1x) +
                        std::abs(c2y - c1y) + std::abs(x - c2x) + std::abs(y - c2y);
  const int n = CurvePieces(extent);
  const double x0 = m_x;
  const double y0 = m_y;
  for (int i = 1; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    const double u = 1 - t;
    const double a = u * u * u;
    const double b = 3 * u * u * t;
    const double c = 3 * u * t * t;
    const double d = t * t * t;
    LineTo(a * x0 + b * c1x + c * c2x + d * x, a * y0 + b * c1y + c * c2y + d * y);
  }
}

void Path::Close() {
  if (!m_open) return;
  AddEdge(m_x, m_y, m_startX, m_startY);
  m_x = m_startX;
  m_y = m_startY;
  m_open = false;
}

void Path::AddArc(double cx, double cy, double rx, double ry, double from, double to) {
  const int pieces = std::max(2, TurnPieces(std::max(rx, ry)) / 4);
  for (int i = 1; i <= pieces; ++i) {
    const double angle = from + (to - from) * i / pieces;
    LineTo(cx + rx * std::cos(angle), cy + ry * std::sin(angle));
  }
}

void Path::AddEllipse(double cx, double cy, double rx, double ry) {
  if (!(rx > 0) || !(ry > 0)) return;
  // A multiple of four, so that all four axis directions fall between two vertices.
  const int n = (TurnPieces(std::max(rx, ry)) + 3) / 4 * 4;
  // The vertices sit slightly outside the ellipse so that the polygon's area equals the
  // ellipse's, which keeps the coverage of every edge pixel unbiased.
  const double step = 2 * std::numbers::pi / n;
  // Starting half a step off the axes keeps the polygon within the ellipse's bounding box.
  const double grow = std::sqrt(step / std::sin(step));
  MoveTo(cx + rx * grow * std::cos(step / 2), cy + ry * grow * std::sin(step / 2));
  for (int i = 1; i < n; ++i) {
    const double angle = step * (i + 0.5);
    LineTo(cx + rx * grow * std::cos(angle), cy + ry * grow * std::sin(angle));
  }
  Close();
}

void Path::AddRoundedRect(double left, double top, double right, double bottom, double radius) {
  if (!(right > left) || !(bottom > top)) return;
  radius = std::clamp(radius, 0.0, std::min(right - left, bottom - top) / 2);
  if (radius <= 0) {
    MoveTo(left, top);
    LineTo(right, top);
    LineTo(right, bottom);
    LineTo(left, bottom);
    Close();
    return;
  }
  const double pi = std::numbers::pi;
  MoveTo(left + radius, top);
  LineTo(right - radius, top);
  AddArc(right - radius, top + radius, radius, radius, -pi / 2, 0);
  LineTo(right, bottom - radius);
  AddArc(right - radius, bottom - radius, radius, radius, 0, pi / 2);
  LineTo(left + radius, bottom);
  AddArc(left + radius, bottom - radius, radius, radius, pi / 2, pi);
  LineTo(left, top + radius);
  AddArc(left + radius, top + radius, radius, radius, pi, 3 * pi / 2);
  Close();
}

}  // namespace trelm::engine
