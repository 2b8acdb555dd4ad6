// The ordered dither of gradient paints (gradient_painter.h): the 8 x 8 Bayer matrix, (2 b + 1)
// on the 0..0x7FFF scale for its value b, by the pixel's row and column mod 8.
#pragma once

#include <cstdint>

namespace trelm::engine {

inline constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

// The dither of columns k, k + 1, ... k + 7 in row y's phase.
inline void RowDither(std::int32_t y, std::int64_t k, std::uint16_t* out) {
  const std::uint8_t* bayer = kBayer[y & 7];
  for (std::int64_t i = 0; i < 8; ++i) {
    out[i] = static_cast<std::uint16_t>(2 * bayer[(k + i) & 7] + 1);
  }
}

}  // namespace trelm::engine
