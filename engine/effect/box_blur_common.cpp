/*
 * Computes the blur and the shadow one value at a time. Prefix sums turn each horizontal window
 * into one subtraction, running column sums do the same vertically, and the resulting coverage is
 * then composited under the row.
 */
#include <algorithm>

#include "engine/effect/box_blur.h"
#include "engine/raster/composite_row.h"

namespace trelm::engine {

void PrefixAlphaRow_C(const IntermediatePixel* source, std::uint32_t* prefix, std::int32_t count,
                      std::uint32_t start) {
  for (std::int32_t i = 0; i < count; ++i) {
    start += source[i].alpha;
    prefix[i] = start;
  }
}

void BoxRow_C(const std::uint32_t* prefix, std::int32_t window, std::uint16_t* out,
              std::int32_t count, std::uint32_t reciprocal) {
  for (std::int32_t i = 0; i < count; ++i) {
    // The window covers source values i + 1 to i + window, so prefix needs count + window entries.
    // With window 3 and prefix 0, 10, 30, 60, the first sum is 60 and the mean 20.
    out[i] = static_cast<std::uint16_t>(BoxMean(prefix[i + window] - prefix[i], reciprocal));
  }
}

void ColumnStep_C(std::uint32_t* sums, const std::uint16_t* add, const std::uint16_t* drop,
                  std::uint16_t* out, std::int32_t count, std::uint32_t reciprocal) {
  for (std::int32_t i = 0; i < count; ++i) {
    // The difference may wrap, and the addition wraps it back: 100 + (5 - 8) gives 97.
    sums[i] += static_cast<std::uint32_t>(add[i]) - drop[i];
    out[i] = static_cast<std::uint16_t>(BoxMean(sums[i], reciprocal));
  }
}

void CompositeShadowRow_C(IntermediatePixel* row, const std::uint16_t* cover, std::int32_t count,
                          const IntermediatePixel& tint) {
  // A black tint (the usual shadow) adds to alpha only.
  const bool black = tint.c0 == 0 && tint.c1 == 0 && tint.c2 == 0;
  for (std::int32_t i = 0; i < count; ++i) {
    IntermediatePixel& p = row[i];
    const std::uint32_t c = std::min<std::uint32_t>(cover[i], 0x7FFF);
    // Skipping full alpha also keeps the subtraction below from wrapping; the product then stays
    // under 2^30.
    if (c == 0 || p.alpha >= 0x7FFF) continue;
    const std::uint32_t t = DivScale(c * (0x7FFFu - p.alpha));
    if (!black) {
      p.c0 = static_cast<std::uint16_t>(p.c0 + DivScale(tint.c0 * t));
      p.c1 = static_cast<std::uint16_t>(p.c1 + DivScale(tint.c1 * t));
      p.c2 = static_cast<std::uint16_t>(p.c2 + DivScale(tint.c2 * t));
    }
    p.alpha = static_cast<std::uint16_t>(p.alpha + DivScale(tint.alpha * t));
  }
}

const BlurKernels kBlurKernels_C = {"C", PrefixAlphaRow_C, BoxRow_C, ColumnStep_C,
                                    CompositeShadowRow_C};

}  // namespace trelm::engine
