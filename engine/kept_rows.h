// The rows a band with a shadow drew below itself, for the shadow's source, kept for the next
// band: that band starts with them, so they are drawn once. They stay where they were drawn; the
// next band's buffer either begins there (they are in place) or is the same buffer as the band
// before, and then they are moved up to its first rows.
#pragma once

#include <cstdint>

#include "engine/raster/canvas.h"
#include "render/engine/touched_rects.h"

namespace trelm::engine {

class KeptRows {
 public:
  // Keeps canvas rows [top, end) of a `width`-pixel canvas, the first of them at `at`; `drawn`
  // holds every pixel drawn into them (nothing outside it is).
  void Keep(IntermediatePixel* at, std::int32_t width, std::int32_t top, std::int32_t end,
            const render::TouchedRects& drawn);
  bool empty() const { return m_top >= m_end; }
  std::int32_t top() const { return m_top; }
  std::int32_t end() const { return m_end; }
  // Puts the rows at the first rows of `band` and leaves every other pixel they were in
  // transparent black; true when they are there, false when `band` is neither where they are
  // nor whole rows above it (then nothing was moved). Adds their rectangles to `touched`.
  bool MoveTo(IntermediatePixel* band, render::TouchedRects& touched);
  // Clears them where they are, and forgets them.
  void Clear();
  // Forgets them, leaving their pixels (now the next band's own).
  void Forget() { m_top = m_end = 0; }

 private:
  // The columns [left, right) of row y holding the kept pixels (left == right: none).
  void Columns(std::int32_t y, std::int32_t& left, std::int32_t& right) const;

  IntermediatePixel* m_at = nullptr;
  std::int32_t m_width = 0;
  std::int32_t m_top = 0;
  std::int32_t m_end = 0;
  render::TouchedRects m_rects;  // clipped to the kept rows
};

}  // namespace trelm::engine
