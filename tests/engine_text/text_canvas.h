// A canvas for text tests: the pixels sit between two guard zones filled with a pattern, so that
// a write outside the canvas shows; plus helpers that read where ink landed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/raster/canvas.h"

namespace trelm::engine::text_test {

class TextCanvas {
 public:
  // `fill` is stored in every canvas pixel (premultiplied, 0..0x7FFF).
  TextCanvas(std::int32_t width, std::int32_t height, IntermediatePixel fill = {0, 0, 0, 0});

  Canvas& canvas() { return m_canvas; }
  std::int32_t width() const { return m_canvas.width; }
  std::int32_t height() const { return m_canvas.height; }
  const IntermediatePixel& at(std::int32_t x, std::int32_t y) const;
  // True when both guard zones still hold their pattern.
  bool GuardsIntact() const;

  // Pixels whose value differs from the fill they started with.
  bool Changed(std::int32_t x, std::int32_t y) const;
  // Bounding box of the changed pixels as {left, top, right, bottom} (right and bottom
  // exclusive); all zero when nothing changed.
  struct Bounds {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
  };
  Bounds ChangedBounds() const;
  std::int64_t ChangedCount() const;
  // Runs of consecutive rows holding a changed pixel (one per line of text when lines do not
  // touch), as [top, bottom) pairs.
  std::vector<std::pair<std::int32_t, std::int32_t>> InkBands() const;

  // 8-bit BGRA of an opaque canvas (premultiplied colour over full alpha, alpha 0xFF), rows top
  // first.
  std::vector<std::uint8_t> ToBgra8() const;

 private:
  static constexpr std::size_t kGuardPixels = 64;
  std::vector<IntermediatePixel> m_storage;
  IntermediatePixel m_fill;
  Canvas m_canvas;
};

}  // namespace trelm::engine::text_test
