// A BGRA image written as a PNG file, and for tests read back: 8 bits a channel, no interlacing,
// libpng's default compression and filters, so that the same pixels always give the same bytes.
// Hosts and tools save what Draw gave them with it; tests keep golden images with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trelm::engine {

// Rows of 8-bit BGRA pixels: `top` points at the top row, `stride` is the step in bytes from a
// row to the one below it (negative for a buffer that holds the bottom row first).
struct BgraRows {
  const std::uint8_t* top = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::ptrdiff_t stride = 0;
};

// Keep: the file holds RGBA. Drop: it holds RGB, for an opaque image.
enum class PngAlpha { Keep, Drop };

// False when the file cannot be made or written, or the image is empty.
bool WritePngFile(const std::string& path, const BgraRows& image, PngAlpha alpha = PngAlpha::Keep);

// An 8-bit RGB or RGBA PNG without interlacing as BGRA pixels, top row first (alpha 0xFF for
// RGB); false when the file is missing, damaged or of any other kind.
bool ReadPngFile(const std::string& path, std::int32_t& width, std::int32_t& height,
                 std::vector<std::uint8_t>& bgra);

}  // namespace trelm::engine
