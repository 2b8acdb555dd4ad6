/*
 * Converts intermediate pixels to 8-bit output one at a time in plain C++, dividing each colour by
 * the pixel's alpha.
 */
#include <cstdint>

#include "render/convert_output.h"

namespace {

inline std::uint8_t Clamp255(std::uint32_t value) {
  return static_cast<std::uint8_t>(value > 255 ? 255 : value);
}

inline std::uint8_t ColourByte(std::uint32_t c, std::uint32_t a) {
  // Zero alpha skips the division. A c of 8160 over an a of 16320 gives 128; c equal to a gives
  // 256, clamped to 255.
  return Clamp255(a != 0 ? (c * 256) / a : c >> 7);
}

}  // namespace

void ConvertRowToOutput_C(const IntermediatePixel* source, OutputPixel* destination,
                          std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const IntermediatePixel& s = source[i];
    OutputPixel& d = destination[i];
    d.c0 = ColourByte(s.c0, s.alpha);
    d.c1 = ColourByte(s.c1, s.alpha);
    d.c2 = ColourByte(s.c2, s.alpha);
    d.alpha = Clamp255(s.alpha >> 7u);
  }
}
