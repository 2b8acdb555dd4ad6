#include "engine/kept_rows.h"

#include <algorithm>
#include <cstring>

namespace trelm::engine {

void KeptRows::Keep(IntermediatePixel* at, std::int32_t width, std::int32_t top, std::int32_t end,
                    const render::TouchedRects& drawn) {
  m_at = at;
  m_width = width;
  m_top = top;
  m_end = end;
  m_rects.Clear();
  for (int i = 0; i < drawn.count(); ++i) {
    const RECT& r = drawn[i];
    m_rects.Add(r.left, std::max<std::int64_t>(r.top, top), r.right, r.bottom, width, end);
  }
  if (m_rects.empty()) Forget();
}

void KeptRows::Columns(std::int32_t y, std::int32_t& left, std::int32_t& right) const {
  left = m_width;
  right = 0;
  for (int i = 0; i < m_rects.count(); ++i) {
    const RECT& r = m_rects[i];
    if (y < r.top || y >= r.bottom) continue;
    left = std::min<std::int32_t>(left, r.left);
    right = std::max<std::int32_t>(right, r.right);
  }
  if (right < left) right = left;
}

bool KeptRows::MoveTo(IntermediatePixel* band, render::TouchedRects& touched) {
  if (empty()) return true;
  const std::ptrdiff_t rowsUp = m_at - band;
  if (rowsUp < 0 || rowsUp % m_width != 0) return false;
  for (int i = 0; i < m_rects.count(); ++i) {
    const RECT& r = m_rects[i];
    touched.Add(r.left, r.top, r.right, r.bottom, m_width, m_end);
  }
  if (rowsUp == 0) return true;
  // Row by row from the top: the row a kept row moves to is either outside them or one moved
  // (and cleared) before it, and the row it leaves is cleared before any later one moves there.
  // Between the rectangles of a row there are only transparent pixels, so the row's span is
  // moved whole.
  for (std::int32_t y = m_top; y < m_end; ++y) {
    std::int32_t left = 0;
    std::int32_t right = 0;
    Columns(y, left, right);
    if (left == right) continue;
    const std::size_t offset = static_cast<std::size_t>(y - m_top) * m_width + left;
    const std::size_t bytes = static_cast<std::size_t>(right - left) * sizeof(IntermediatePixel);
    std::memcpy(band + offset, m_at + offset, bytes);
    std::memset(static_cast<void*>(m_at + offset), 0, bytes);
  }
  return true;
}

void KeptRows::Clear() {
  for (std::int32_t y = m_top; y < m_end; ++y) {
    std::int32_t left = 0;
    std::int32_t right = 0;
    Columns(y, left, right);
    std::fill(m_at + static_cast<std::size_t>(y - m_top) * m_width + left,
              m_at + static_cast<std::size_t>(y - m_top) * m_width + right, IntermediatePixel{});
  }
  Forget();
}

}  // namespace trelm::engine
