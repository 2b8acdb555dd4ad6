#include "tests/engine_text/text_canvas.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace trelm::engine::text_test {
namespace {

constexpr IntermediatePixel kGuard = {0x1234, 0x5678, 0x1357, 0x2468};

bool Same(const IntermediatePixel& a, const IntermediatePixel& b) {
  return a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2 && a.alpha == b.alpha;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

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
    if (ink && !inBand) bands.emplace_back(y, y + 1);
    if (ink) bands.back().second = y + 1;
    inBand = ink;
  }
  return bands;
}

std::vector<std::uint8_t> TextCanvas::ToRgb8() const {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(m_canvas.width) * m_canvas.height * 3);
  for (std::int32_t y = 0; y < m_canvas.height; ++y) {
    for (std::int32_t x = 0; x < m_canvas.width; ++x) {
      const IntermediatePixel& p = at(x, y);
      rgb.push_back(static_cast<std::uint8_t>(p.c2 * 255u / 0x7FFF));
      rgb.push_back(static_cast<std::uint8_t>(p.c1 * 255u / 0x7FFF));
      rgb.push_back(static_cast<std::uint8_t>(p.c0 * 255u / 0x7FFF));
    }
  }
  return rgb;
}

bool WritePng(const std::string& path, std::int32_t width, std::int32_t height,
              const std::vector<std::uint8_t>& rgb) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::int32_t y = 0; y < height; ++y) {
    png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * width * 3);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool ReadPng(const std::string& path, std::int32_t& width, std::int32_t& height,
             std::vector<std::uint8_t>& rgb) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  width = static_cast<std::int32_t>(png_get_image_width(png, info));
  height = static_cast<std::int32_t>(png_get_image_height(png, info));
  rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
  for (std::int32_t y = 0; y < height; ++y) {
    png_read_row(png, rgb.data() + static_cast<std::size_t>(y) * width * 3, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace trelm::engine::text_test
