/*
 * Builds each pixel from front to back in a zeroed buffer of 15-bit channels. The background goes
 * in first and the grid is blended beneath it, so the grid shows only where the background leaves
 * coverage free. A last pass undoes the coverage weighting, narrows to bytes and flips the rows.
 */
#include "bench/reference_draw.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace trelm::bench {
namespace {

struct Pixel {
  std::uint16_t c[4];
};

void BlendUnder(Pixel& d, const Pixel& s) {
  // `s` gets only the share of coverage that `d` leaves free, so the sum cannot pass 0x7FFF;
  // 0x7F80 under an empty pixel adds 32639.
  const std::int32_t a = ((0x7FFF - static_cast<std::int32_t>(d.c[3])) * s.c[3]) >> 15;
  for (int k = 0; k < 3; ++k) d.c[k] = static_cast<std::uint16_t>(d.c[k] + ((a * s.c[k]) >> 15));
  d.c[3] = static_cast<std::uint16_t>(d.c[3] + a);
}

std::uint8_t Byte(std::uint32_t v) {
  return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

}  // namespace

bool ReferenceDraw(std::int32_t width, std::int32_t height, std::uint32_t colour, bool grid,
                   std::uint8_t* output) {
  const std::size_t count = static_cast<std::size_t>(width) * height;
  // At least one pixel is requested, because calloc may answer a zero size with null, which would
  // read as failure.
  Pixel* buffer = static_cast<Pixel*>(std::calloc(count ? count : 1, sizeof(Pixel)));
  if (!buffer) return false;
  const Pixel background = {{static_cast<std::uint16_t>((colour & 0xFF) * 128),
                             static_cast<std::uint16_t>(((colour >> 8) & 0xFF) * 128),
                             static_cast<std::uint16_t>(((colour >> 16) & 0xFF) * 128),
                             static_cast<std::uint16_t>((255 - (colour >> 24)) * 128)}};
  for (std::size_t i = 0; i < count; ++i) BlendUnder(buffer[i], background);
  if (grid) {
    const Pixel light = {{0x7F80, 0x7F80, 0x7F80, 0x7F80}};
    const Pixel dark = {{0x6A00, 0x6A00, 0x6A00, 0x7F80}};
    for (std::int32_t row = 0; row < height; ++row) {
      // Row 0 gets phase 8 and starts dark; the phase flips at row 7, so the top band is seven
      // rows high.
      const std::int32_t phase = ((row + 1) % 16 < 8) ? 8 : 0;
      for (std::int32_t x = 0; x < width; ++x) {
        BlendUnder(buffer[static_cast<std::size_t>(row) * width + x],
                   ((x + phase) % 16 < 8) ? light : dark);
      }
    }
  }
  for (std::int32_t row = 0; row < height; ++row) {
    for (std::int32_t x = 0; x < width; ++x) {
      const Pixel& p = buffer[static_cast<std::size_t>(row) * width + x];
      std::uint8_t* o = output + (static_cast<std::size_t>(height - 1 - row) * width + x) * 4;
      const std::uint32_t a = p.c[3];
      // Dividing by coverage restores the unweighted colour; zero coverage must not reach the
      // division.
      for (int k = 0; k < 3; ++k) o[k] = Byte(a ? (p.c[k] * 256u) / a : p.c[k] >> 7);
      o[3] = Byte(a >> 7);
    }
  }
  std::free(buffer);
  return true;
}

}  // namespace trelm::bench
