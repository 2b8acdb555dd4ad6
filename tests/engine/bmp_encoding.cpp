/*
 * Builds an uncompressed 24- or 32-bit BMP in memory from ARGB pixels given top row first: a
 * RecordBuilder writes the headers, then the pixel rows are appended to a copy of its bytes.
 */
#include "tests/engine/image_encoding.h"

#include "tools/writer/record_builder.h"

namespace trelm::enginetest {

std::vector<std::uint8_t> MakeBmp(std::int32_t width, std::int32_t height,
                                  const std::vector<std::uint32_t>& argb, int bits, bool topDown) {
  // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits take 9, so the stride is 12.
  const std::int32_t stride = (width * bits / 8 + 3) / 4 * 4;
  writer::RecordBuilder b;
  b.Ansi("BM").U32(static_cast<std::uint32_t>(54 + stride * height)).U32(0).U32(54);
  b.U32(40).I32(width).I32(topDown ? -height : height).U16(1).U16(static_cast<std::uint16_t>(bits));
  b.U32(0).U32(static_cast<std::uint32_t>(stride * height)).I32(2835).I32(2835).U32(0).U32(0);
  std::vector<std::uint8_t> bytes = b.bytes();
  for (std::int32_t row = 0; row < height; ++row) {
    // A positive header height means bottom-up storage, so argb's last row goes first; a negative
    // one keeps argb's order.
    const std::int32_t y = topDown ? row : height - 1 - row;
    std::int32_t written = 0;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t p = argb[static_cast<std::size_t>(y) * width + x];
      bytes.push_back(static_cast<std::uint8_t>(p));
      bytes.push_back(static_cast<std::uint8_t>(p >> 8));
      bytes.push_back(static_cast<std::uint8_t>(p >> 16));
      written += 3;
      if (bits == 32) {
        bytes.push_back(static_cast<std::uint8_t>(p >> 24));
        ++written;
      }
    }
    for (; written < stride; ++written) bytes.push_back(0);
  }
  return bytes;
}

}  // namespace trelm::enginetest
