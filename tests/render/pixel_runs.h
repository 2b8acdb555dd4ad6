// Rows of intermediate pixels as drawn content has them: runs of one repeated pixel (flat fills,
// transparent black among them; now and then the pixel of an earlier run again, as a fill seen
// again after a glyph's stem), runs of opaque pixels of changing colour, and runs of pixels of
// every kind, each run from 1 to 20 pixels long so that runs start and end anywhere in a
// kernel's step.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "render/pixel_formats.h"

namespace trelm::rendertest {

// Any pixel: premultiplied (channels at most alpha), opaque, nearly transparent (alpha below
// 257, where the conversion divides per channel), or arbitrary channel values.
inline IntermediatePixel AnyPixel(std::mt19937& random) {
  const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
  auto below = [&](std::uint32_t limit) {
    return static_cast<std::uint16_t>(random() % (limit + 1u));
  };
  switch (random() % 5) {
    case 0:
      return {below(a), below(a), below(a), a};
    case 1:
      return {below(0x7FFF), below(0x7FFF), below(0x7FFF), 0x7FFF};
    case 2: {
      const std::uint16_t small = below(300);
      return {below(small), below(small), below(small), small};
    }
    case 3:
      return {0, 0, 0, 0};
    default:
      return {static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
              static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random())};
  }
}

inline std::vector<IntermediatePixel> PixelRuns(std::mt19937& random, std::size_t count) {
  std::vector<IntermediatePixel> row;
  row.reserve(count);
  IntermediatePixel earlier = AnyPixel(random);
  while (row.size() < count) {
    const std::size_t run = 1 + random() % 20;
    const std::uint32_t kind = random() % 3;
    const IntermediatePixel repeated = random() % 2 ? earlier : AnyPixel(random);
    if (kind == 0) earlier = repeated;
    for (std::size_t k = 0; k < run && row.size() < count; ++k) {
      switch (kind) {
        case 0:
          row.push_back(repeated);
          break;
        case 1:
          row.push_back({static_cast<std::uint16_t>(random() & 0x7FFF),
                         static_cast<std::uint16_t>(random() & 0x7FFF),
                         static_cast<std::uint16_t>(random() & 0x7FFF), 0x7FFF});
          break;
        default:
          row.push_back(AnyPixel(random));
          break;
      }
    }
  }
  return row;
}

// `count` copies of `flat` with `other` at `at`: a flat stretch seen again after one other pixel.
inline std::vector<IntermediatePixel> InterruptedRun(IntermediatePixel flat,
                                                     IntermediatePixel other, std::size_t at,
                                                     std::size_t count) {
  std::vector<IntermediatePixel> row(count, flat);
  if (at < count) row[at] = other;
  return row;
}

}  // namespace trelm::rendertest
