/*
 * Keeps a bounded list of rectangles that may grow less exact but never loses an added canvas
 * pixel, since a merge puts the bounding box of two entries in their place. Add merges in the
 * stored array once it holds one entry too many; Report merges in a copy, so a small capacity
 * leaves the stored list as it was.
 */
#include "render/engine/touched_rects.h"

#include <algorithm>

namespace trelm::render {
namespace {

std::int64_t Area(const RECT& r) {
  return static_cast<std::int64_t>(r.right - r.left) * (r.bottom - r.top);
}

RECT Union(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool Holds(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
         outer.bottom >= inner.bottom;
}

// Merges the two rectangles of rects[0, count) whose bounding box adds the least area beyond
// their own; count goes down by one.
void MergeClosest(RECT* rects, int& count) {
  int bestA = 0;
  int bestB = 1;
  std::int64_t bestWaste = INT64_MAX;
  for (int a = 0; a < count; ++a) {
    for (int b = a + 1; b < count; ++b) {
      // Overlap makes this negative, so such pairs go first: {0,0,10,10} with {5,0,15,10} gives
      // 150 - 200 = -50, with {20,0,30,10} 300 - 200 = 100.
      const std::int64_t waste = Area(Union(rects[a], rects[b])) - Area(rects[a]) - Area(rects[b]);
      if (waste < bestWaste) {
        bestWaste = waste;
        bestA = a;
        bestB = b;
      }
    }
  }
  rects[bestA] = Union(rects[bestA], rects[bestB]);
  rects[bestB] = rects[--count];
}

}  // namespace

void TouchedRects::Add(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
                       std::int32_t width, std::int32_t height) {
  // Clipping comes before the narrowing to LONG, so far-off coordinates cannot wrap.
  left = std::max<std::int64_t>(left, 0);
  top = std::max<std::int64_t>(top, 0);
  right = std::min<std::int64_t>(right, width);
  bottom = std::min<std::int64_t>(bottom, height);
  if (right <= left || bottom <= top) return;
  const RECT added{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                   static_cast<LONG>(bottom)};
  int kept = 0;
  for (int i = 0; i < m_count; ++i) {
    // Leaving halfway through the compaction is sound: an entry dropped so far lies inside
    // `added`, which lies inside this one.
    if (Holds(m_rects[i], added)) return;
    if (!Holds(added, m_rects[i])) m_rects[kept++] = m_rects[i];
  }
  m_count = kept;
  // The array's extra place takes this entry before the merge.
  m_rects[m_count++] = added;
  if (m_count > kCapacity) MergeClosestPair();
}

void TouchedRects::MergeClosestPair() {
  MergeClosest(m_rects, m_count);
}

RECT TouchedRects::Bounds() const {
  if (m_count == 0) return RECT{0, 0, 0, 0};
  RECT bounds = m_rects[0];
  for (int i = 1; i < m_count; ++i) bounds = Union(bounds, m_rects[i]);
  return bounds;
}

HRESULT TouchedRects::Report(LONG capacity, RECT* rects, LONG* count) const {
  if (!count || (!rects && capacity > 0)) return E_POINTER;
  if (m_count > 0 && capacity < 1) return E_INVALIDARG;
  RECT merged[kCapacity + 1];
  int n = m_count;
  std::copy(m_rects, m_rects + n, merged);
  while (n > capacity) MergeClosest(merged, n);
  std::copy(merged, merged + n, rects);
  *count = n;
  return S_OK;
}

}  // namespace trelm::render
