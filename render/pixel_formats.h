// The pixel formats of the draw pipeline.
//
// Intermediate pixel: four unsigned 16-bit channels c0, c1, c2, alpha (memory order), full scale
// 0x7FFF, colour premultiplied by alpha. The intermediate buffer holds width x height of them,
// top row first, rows contiguous. The render engine writes into it in this format.
//
// Source pixel: the same layout with straight colour; the row blend premultiplies it.
//
// Output pixel: 4 bytes [c0, c1, c2, alpha], colour not premultiplied (blue, green, red, alpha in
// the 32-bit bitmap convention). The output buffer is bottom row first.
#pragma once

#include <cstdint>

struct IntermediatePixel {
  std::uint16_t c0;
  std::uint16_t c1;
  std::uint16_t c2;
  std::uint16_t alpha;
};

struct SourcePixel {
  std::uint16_t c0;
  std::uint16_t c1;
  std::uint16_t c2;
  std::uint16_t alpha;
};

struct OutputPixel {
  std::uint8_t c0;
  std::uint8_t c1;
  std::uint8_t c2;
  std::uint8_t alpha;
};

static_assert(sizeof(IntermediatePixel) == 8 && sizeof(SourcePixel) == 8);
static_assert(sizeof(OutputPixel) == 4);

// Full intensity and full coverage on the 15-bit scale.
inline constexpr std::uint16_t kFullScale = 0x7FFF;
