// What an engine has touched during one draw, as a few rectangles on the canvas: the store behind
// IRenderEngineTouchedArea. Rectangles are clipped to the canvas as they are added; one that
// lies inside another adds nothing, one that holds others replaces them, and when there would be
// more than the capacity, the two whose common bounding box wastes the least area are merged.
#pragma once

#include <cstdint>

#include "platform/com_types.h"

namespace trelm::render {

class TouchedRects {
 public:
  static constexpr int kCapacity = 16;

  // Adds [left, right) x [top, bottom), clipped to a width x height canvas; empty ones add
  // nothing.
  void Add(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom,
           std::int32_t width, std::int32_t height);
  void Clear() { m_count = 0; }

  int count() const { return m_count; }
  bool empty() const { return m_count == 0; }
  const RECT& operator[](int i) const { return m_rects[i]; }
  // The bounding box of all (all zero when empty).
  RECT Bounds() const;

  // IRenderEngineTouchedArea::GetTouchedArea over these rectangles.
  HRESULT Report(LONG capacity, RECT* rects, LONG* count) const;

 private:
  void MergeClosestPair();

  RECT m_rects[kCapacity + 1] = {};
  int m_count = 0;
};

}  // namespace trelm::render
