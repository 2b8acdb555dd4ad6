/*
 * Lays out one buffer as guard, canvas, guard, and answers questions about a drawing by comparing
 * pixels with what they held at the start. The guards are compared with their pattern, the canvas
 * pixels with the fill; bounds, counts and bands all build on that second comparison, so ink that
 * equals the fill goes unseen.
 */
#include "tests/engine_text/text_canvas.h"

#include <algorithm>

namespace trelm::engine::text_test {
namespace {

constexpr IntermediatePixel kGuard = {0x1234, 0x5678, 0x1357, 0x2468};

bool Same(const IntermediatePixel& a, const IntermediatePixel& b) {
  return a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2 && a.alpha == b.alpha;
}

}  // namespace

// The whole storage starts as guard pattern and the fill then overwrites the middle: a 300 by 40
// canvas takes 12000 + 128 pixels.
TextCanvas::TextCanvas(std::int32_t width, std::int32_t height, IntermediatePixel fill)
    : m_storage(kGuardPixels * 2 + static_cast<std::size_t>(width) * height, kGuard), m_fill(fill) {
  m_canvas.pixels = m_storage.data() + kGuardPixels;
  m_canvas.width = width;
  m_canvas.height = height;
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    m_canvas.pixels[i] = fill;
  }
}

const IntermediatePixel& TextCanvas::at(std::int32_t x, std::int32_t y) const {
  return m_canvas.pixels[static_cast<std::size_t>(y) * m_canvas.width + x];
}

bool TextCanvas::GuardsIntact() const {
  const std::size_t end = m_storage.size();
  for (std::size_t i = 0; i < kGuardPixels; ++i) {
    if (!Same(m_storage[i], kGuard) || !Same(m_storage[end - 1 - i], kGuard)) return false;
  }
  return true;
}

bool TextCanvas::Changed(std::int32_t x, std::int32_t y) const {
  return !Same(at(x, y), m_fill);
}

TextCanvas::Bounds TextCanvas::ChangedBounds() const {
  // Starts inside out, so the first changed pixel sets all four edges; with none, the box stays
  // empty and is returned as all zero.
  Bounds b{m_canvas.width, m_canvas.height, 0, 0};
  for (std::int32_t y = 0; y < m_canvas.height; ++y) {
    for (std::int32_t x = 0; x < m_canvas.width; ++x) {
      if (!Changed(x, y)) continue;
      b.left = std::min(b.left, x);
      b.top = std::min(b.top, y);
      b.right = std::max(b.right, x + 1);
      b.bottom = std::max(b.bottom, y + 1);
    }
  }
  if (b.empty()) return Bounds{};
  return b;
}

std::int64_t TextCanvas::ChangedCount() const {
  std::int64_t count = 0;
  for (std::int32_t y = 0; y < m_canvas.height; ++y) {
    for (std::int32_t x = 0; x < m_canvas.width; ++x) count += Changed(x, y) ? 1 : 0;
  }
  return count;
}

std::vector<std::pair<std::int32_t, std::int32_t>> TextCanvas::InkBands() const {
  std::vector<std::pair<std::int32_t, std::int32_t>> bands;
  bool inBand = false;
  for (std::int32_t y = 0; y < m_canvas.height; ++y) {
    bool ink = false;
    for (std::int32_t x = 0; x < m_canvas.width && !ink; ++x) ink = Changed(x, y);
    // A band opens at the first inked row, grows row by row and ends at a blank one: ink in rows
    // 3, 4 and 7 gives [3, 5) and [7, 8).
    if (ink && !inBand) bands.emplace_back(y, y + 1);
    if (ink) bands.back().second = y + 1;
    inBand = ink;
  }
  return bands;
}

std::vector<std::uint8_t> TextCanvas::ToBgra8() const {
  std::vector<std::uint8_t> bgra;
  bgra.reserve(static_cast<std::size_t>(m_canvas.width) * m_canvas.height * 4);
  for (std::int32_t y = 0; y < m_canvas.height; ++y) {
    for (std::int32_t x = 0; x < m_canvas.width; ++x) {
      const IntermediatePixel& p = at(x, y);
      // Scales 0..0x7FFF to 0..255, rounding down: 0x4000 gives 127.
      bgra.push_back(static_cast<std::uint8_t>(p.c0 * 255u / 0x7FFF));
      bgra.push_back(static_cast<std::uint8_t>(p.c1 * 255u / 0x7FFF));
      bgra.push_back(static_cast<std::uint8_t>(p.c2 * 255u / 0x7FFF));
      bgra.push_back(0xFF);
    }
  }
  return bgra;
}

}  // namespace trelm::engine::text_test
