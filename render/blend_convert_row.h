// Background blend, conversion and clearing in one pass over a row of touched pixels, for draws
// without the grid: each intermediate pixel gets the background blended under it with the packed
// arithmetic of row_blend.h, is converted as convert_output.h has it, and is set to zero in the
// intermediate buffer. The bytes are exactly those of BlendRowUnderPacked_C followed by
// ConvertRowToOutput_C; `clear` must be the output of a transparent black pixel with this
// background, which the kernels may store for such pixels instead of computing it.
#pragma once

#include <cstdint>

#include "render/convert_output.h"
#include "render/pixel_formats.h"
#include "render/row_blend.h"

#if defined(HAS_BLENDROWUNDERPACKED_SSE2) && defined(HAS_CONVERTROWTOOUTPUT_SSE2)
#define HAS_BLENDCONVERTROW_SSE2 1
#endif
#if defined(HAS_BLENDROWUNDERPACKED_AVX2) && defined(HAS_CONVERTROWTOOUTPUT_AVX2)
#define HAS_BLENDCONVERTROW_AVX2 1
#endif

using BlendConvertRowFunction = void (*)(IntermediatePixel* source, OutputPixel* destination,
                                         std::int32_t count, SourcePixel background,
                                         OutputPixel clear);

// The definition, pixel by pixel.
void BlendConvertRow_C(IntermediatePixel* source, OutputPixel* destination, std::int32_t count,
                       SourcePixel background, OutputPixel clear);

// Bare kernels need a multiple of their step (SSE2: 4 pixels, AVX2: 8); the Any wrappers take
// any count.
#if defined(HAS_BLENDCONVERTROW_SSE2)
void BlendConvertRow_SSE2(IntermediatePixel* source, OutputPixel* destination, std::int32_t count,
                          SourcePixel background, OutputPixel clear);
void BlendConvertRow_Any_SSE2(IntermediatePixel* source, OutputPixel* destination,
                              std::int32_t count, SourcePixel background, OutputPixel clear);
#endif
#if defined(HAS_BLENDCONVERTROW_AVX2)
void BlendConvertRow_AVX2(IntermediatePixel* source, OutputPixel* destination, std::int32_t count,
                          SourcePixel background, OutputPixel clear);
void BlendConvertRow_Any_AVX2(IntermediatePixel* source, OutputPixel* destination,
                              std::int32_t count, SourcePixel background, OutputPixel clear);
#endif

// The fused kernel matching what SelectRowBlend and ChooseConvertRow pick for the processor (see
// cpu_id.h): null unless both pick an SSE2 or AVX2 variant, which the pipeline then runs apart.
BlendConvertRowFunction ChooseBlendConvertRow();
