/*
 * Collects the fills and texts of one draw into flat arrays, each element holding offsets into a
 * shared edge array and a shared text buffer. AddFill and AddText first ask Room, then append the
 * payload, then the element that points to it, and undo the payload if that last step throws.
 * Clear empties all of it for the next draw.
 */
#include "engine/draw_record.h"

#include <algorithm>
#include <cmath>

namespace trelm::engine {

namespace {

// Limits the value before the cast, because converting a double beyond the int64 range is
// undefined. The limit of 4e9 still lies outside every 32-bit coordinate, so later min and max
// calls choose the same row.
std::int64_t RowOf(double value) {
  return static_cast<std::int64_t>(std::clamp(value, -4e9, 4e9));
}

}  // namespace

bool DrawRecord::Room(const Canvas& canvas, std::size_t edges, std::size_t chars) const {
  if (m_elements.size() >= kMaxElements) return false;
  if (!m_elements.empty()) {
    // The clip is left out of this comparison: it may differ from element to element and is stored
    // with each.
    const Canvas& first = m_elements.front().canvas;
    if (canvas.pixels != first.pixels || canvas.width != first.width ||
        canvas.height != first.height || canvas.firstRow != first.firstRow) {
      return false;
    }
  }
  const std::size_t used = m_elements.size() * sizeof(RecordedElement) +
                           m_edges.size() * sizeof(Edge) + m_text.size() * sizeof(OLECHAR);
  const std::size_t wanted =
      sizeof(RecordedElement) + edges * sizeof(Edge) + chars * sizeof(OLECHAR);
  // Testing wanted first keeps the subtraction from wrapping below zero.
  return wanted <= kMaxBytes && used <= kMaxBytes - wanted;
}

bool DrawRecord::AddFill(const Canvas& canvas, const Path& path, FillRule rule, Paint paint,
                         Rasterizer& rasterizer) {
  // Sorting comes before Room because the number of sorted edges decides the space needed.
  rasterizer.SortEdges(canvas, path, m_sorted);
  if (m_sorted.empty()) return true;  // nothing of it in the canvas and its clip
  if (!Room(canvas, m_sorted.size(), 0)) return false;
  RecordedElement fill;
  fill.kind = RecordedElement::Kind::Fill;
  fill.canvas = canvas;
  // Rounds outward to whole rows: a path from 2.3 to 5.1 gives rows 2 to 6, the last excluded,
  // before the canvas and clip narrow them.
  fill.rowTop = std::max<std::int64_t>({0, RowOf(std::floor(path.top())), canvas.clipTop});
  fill.rowBottom =
      std::min<std::int64_t>({canvas.height, RowOf(std::ceil(path.bottom())), canvas.clipBottom});
  // An offset, not a pointer, since m_edges may move when it grows.
  fill.firstEdge = m_edges.size();
  fill.edgeCount = m_sorted.size();
  fill.left = path.left();
  fill.top = path.top();
  fill.right = path.right();
  fill.bottom = path.bottom();
  fill.rule = rule;
  fill.paint = paint;
  m_edges.insert(m_edges.end(), m_sorted.begin(), m_sorted.end());
  try {
    m_elements.push_back(fill);
  } catch (...) {
    // Drops the edges just appended, so that no edges stay without an element.
    m_edges.resize(fill.firstEdge);
    throw;
  }
  return true;
}

// Unlike a fill, a text that misses its clip is still recorded, with rowBottom at or below rowTop.
bool DrawRecord::AddText(const Canvas& canvas, const RECT& box, const RECT& clip,
                         const TextValues& values, WideStringView text) {
  if (!Room(canvas, 0, text.size())) return false;
  RecordedElement element;
  element.kind = RecordedElement::Kind::Text;
  element.canvas = canvas;
  // The renderer draws inside the box, the clip and the canvas, the text's shadow too.
  element.rowTop = std::max<std::int64_t>({0, box.top, clip.top});
  element.rowBottom = std::min<std::int64_t>({canvas.height, box.bottom, clip.bottom});
  element.box = box;
  element.clip = clip;
  element.values = values;
  element.firstChar = m_text.size();
  element.charCount = text.size();
  m_text.append(text);
  try {
    m_elements.push_back(element);
  } catch (...) {
    m_text.resize(element.firstChar);
    throw;
  }
  return true;
}

void DrawRecord::Clear() {
  m_elements.clear();
  m_edges.clear();
  m_text.clear();
  m_sorted.clear();
  // clear() keeps the allocation; swapping with an empty temporary frees it.
  if (m_elements.capacity() * sizeof(RecordedElement) > kKeptBytes) {
    std::vector<RecordedElement>().swap(m_elements);
  }
  if (m_edges.capacity() * sizeof(Edge) > kKeptBytes) std::vector<Edge>().swap(m_edges);
  if (m_sorted.capacity() * sizeof(Edge) > kKeptBytes) std::vector<Edge>().swap(m_sorted);
  if (m_text.capacity() * sizeof(OLECHAR) > kKeptBytes) WideString().swap(m_text);
}

}  // namespace trelm::engine
