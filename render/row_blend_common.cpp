#include <cstdint>

#include "render/row_blend.h"

namespace {

// The coverage the source contributes. (0x7FFF - d.alpha) lies in -0x8000..0x7FFF and s.alpha in
// 0..0xFFFF, so the product fits in 32 bits; the shift is arithmetic. A itself lies in
// -0x10000..0xFFFE; it stays within 0..0x7FFF for the pipeline's own source pixels.
inline std::int32_t Coverage(const IntermediatePixel& d, const SourcePixel& s) {
  return ((0x7FFF - static_cast<std::int32_t>(d.alpha)) * static_cast<std::int32_t>(s.alpha)) >> 15;
}

inline std::uint16_t AddSaturated(std::uint16_t d, std::int32_t increment) {
  std::int32_t sum = static_cast<std::int16_t>(d) + increment;
  if (sum > 0x7FFF) sum = 0x7FFF;
  if (sum < -0x8000) sum = -0x8000;
  return static_cast<std::uint16_t>(sum);
}

inline std::int32_t PackedColourIncrement(std::int16_t a, std::uint16_t c) {
  const std::int32_t high = (a * static_cast<std::int32_t>(static_cast<std::int16_t>(c))) >> 16;
  return static_cast<std::int16_t>(high << 1) & 0x7FFF;
}

}  // namespace

void BlendRowUnderPlain_C(IntermediatePixel* destination, const SourcePixel* source,
                          std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    IntermediatePixel& d = destination[i];
    const SourcePixel& s = source[i];
    // The product is taken in 64 bits: with a source alpha above 0x7FFF it would not fit in 32.
    const std::int64_t a = Coverage(d, s);
    d.c0 = static_cast<std::uint16_t>(d.c0 + ((a * s.c0) >> 15));
    d.c1 = static_cast<std::uint16_t>(d.c1 + ((a * s.c1) >> 15));
    d.c2 = static_cast<std::uint16_t>(d.c2 + ((a * s.c2) >> 15));
    d.alpha = static_cast<std::uint16_t>(d.alpha + a);
  }
}

void BlendRowUnderPacked_C(IntermediatePixel* destination, const SourcePixel* source,
                           std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    IntermediatePixel& d = destination[i];
    const SourcePixel& s = source[i];
    const auto a = static_cast<std::int16_t>(Coverage(d, s));
    d.c0 = AddSaturated(d.c0, PackedColourIncrement(a, s.c0));
    d.c1 = AddSaturated(d.c1, PackedColourIncrement(a, s.c1));
    d.c2 = AddSaturated(d.c2, PackedColourIncrement(a, s.c2));
    d.alpha = AddSaturated(d.alpha, a & 0x7FFF);
  }
}
