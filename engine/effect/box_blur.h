// Row kernels of the drop shadow and glow: a box blur of the content's alpha one pass each way,
// then the blurred coverage tinted and composited under the canvas. The _C kernels are the
// definition; the variants named by instruction set give the same bytes for every input, and
// their Any forms take any count (the bulk in vector steps, the rest through the _C kernel).
//
// The mean of a window of `window` values (an odd width 3 to 129) is
//   mean(s) = (s * ceil(2^32 / window)) >> 32  in 64 bits, with `reciprocal` = ceil(2^32 / window)
// which is floor(s / window) for every sum below 2^23, so for every window of 15-bit values.
#pragma once

#include <cstdint>

#include "render/pixel_formats.h"

// Both x86 targets, the 32-bit one included (its entry points realign the stack).
#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define HAS_BOXBLUR_SSE2 1
#define HAS_BOXBLUR_AVX2 1
#endif

namespace trelm::engine {

// prefix[i] = start + source[0].alpha + ... + source[i].alpha, modulo 2^32.
using PrefixAlphaRowFunction = void (*)(const IntermediatePixel* source, std::uint32_t* prefix,
                                        std::int32_t count, std::uint32_t start);
// out[i] = mean(prefix[i + window] - prefix[i]) (the difference modulo 2^32), low 16 bits.
using BoxRowFunction = void (*)(const std::uint32_t* prefix, std::int32_t window,
                                std::uint16_t* out, std::int32_t count, std::uint32_t reciprocal);
// One step of the running column sums: sums[i] += add[i] - drop[i] (modulo 2^32), then
// out[i] = mean(sums[i]), low 16 bits.
using ColumnStepFunction = void (*)(std::uint32_t* sums, const std::uint16_t* add,
                                    const std::uint16_t* drop, std::uint16_t* out,
                                    std::int32_t count, std::uint32_t reciprocal);
// The shadow under each pixel d, with c = min(cover[i], 0x7FFF) and room = 0x7FFF - d.alpha (0
// when d.alpha is at or above 0x7FFF): t = div(c * room), d_k += div(tint_k * t) for the four
// channels (16-bit sums), div as in raster/composite_row.h. Pixels under full content or out
// of the shadow are left as they are.
using CompositeShadowRowFunction = void (*)(IntermediatePixel* row, const std::uint16_t* cover,
                                            std::int32_t count, const IntermediatePixel& tint);

struct BlurKernels {
  const char* name;
  PrefixAlphaRowFunction prefixAlpha;
  BoxRowFunction box;
  ColumnStepFunction columnStep;
  CompositeShadowRowFunction compositeShadow;
};

void PrefixAlphaRow_C(const IntermediatePixel* source, std::uint32_t* prefix, std::int32_t count,
                      std::uint32_t start);
void BoxRow_C(const std::uint32_t* prefix, std::int32_t window, std::uint16_t* out,
              std::int32_t count, std::uint32_t reciprocal);
void ColumnStep_C(std::uint32_t* sums, const std::uint16_t* add, const std::uint16_t* drop,
                  std::uint16_t* out, std::int32_t count, std::uint32_t reciprocal);
void CompositeShadowRow_C(IntermediatePixel* row, const std::uint16_t* cover, std::int32_t count,
                          const IntermediatePixel& tint);
extern const BlurKernels kBlurKernels_C;

#if defined(HAS_BOXBLUR_SSE2)
extern const BlurKernels kBlurKernels_SSE2;
#endif
#if defined(HAS_BOXBLUR_AVX2)
extern const BlurKernels kBlurKernels_AVX2;
#endif

// The kernels in use: chosen on first use for the processor (render/cpu_id.h).
const BlurKernels& ActiveBlurKernels();
// Tests the processor again (after render::MaskCpuFlags) and publishes its choice.
void SelectBlurKernels();
const BlurKernels& ChooseBlurKernels();

// ceil(2^32 / window) for a window of 3 or more.
inline std::uint32_t BoxReciprocal(std::uint32_t window) {
  return static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + window - 1) / window);
}

// mean(sum): one 32 x 32 -> 64-bit multiply.
inline std::uint32_t BoxMean(std::uint32_t sum, std::uint32_t reciprocal) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(sum) * reciprocal) >> 32);
}

}  // namespace trelm::engine
