// Conversion of the intermediate buffer into the host's output buffer.
//
// Per pixel with channels c0, c1, c2 and alpha a:
//   a != 0: byte k = c_k * 256 / a (unsigned, truncated), byte 3 = a >> 7;
//   a == 0: byte k = c_k >> 7, byte 3 = 0.
// A result of 256 or more (a colour channel at or above its alpha, which the render engine may
// produce, or an alpha above 0x7FFF) stores 255: clamped, never wrapped, so an opaque white from
// the engine stays white. Rows are written bottom-up: intermediate row r goes to output row
// height - 1 - r.
#pragma once

#include <cstdint>

#include "platform/com_types.h"
#include "render/pixel_formats.h"
#include "render/row_blend.h"

#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define HAS_CONVERTROWTOOUTPUT_SSE2 1
#define HAS_CONVERTROWTOOUTPUT_AVX2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HAS_CONVERTROWTOOUTPUT_SSE2 1
#define HAS_CONVERTROWTOOUTPUT_AVX2 1
#endif

using ConvertRowFunction = void (*)(const IntermediatePixel* source, OutputPixel* destination,
                                    std::int32_t count);

// The definition: one division per colour channel.
void ConvertRowToOutput_C(const IntermediatePixel* source, OutputPixel* destination,
                          std::int32_t count);

// Exact fast variants (packed_pixels_sse2.h, packed_pixels_avx2.h): a single-precision quotient
// of c * 256 (below 2^24, exact) by a (below 2^16) never rounds across an integer, so truncating
// it gives the integer quotient; pixels with alpha 0x7FFF convert by a shift, and a step that
// repeats the pixel before it repeats its output. The clamp comes from saturating packs. Bare
// kernels need a multiple of their step (SSE2: 4 pixels, AVX2: 8); the Any wrappers take any
// count.
#if defined(HAS_CONVERTROWTOOUTPUT_SSE2)
void ConvertRowToOutput_SSE2(const IntermediatePixel* source, OutputPixel* destination,
                             std::int32_t count);
void ConvertRowToOutput_Any_SSE2(const IntermediatePixel* source, OutputPixel* destination,
                                 std::int32_t count);
#endif
#if defined(HAS_CONVERTROWTOOUTPUT_AVX2)
void ConvertRowToOutput_AVX2(const IntermediatePixel* source, OutputPixel* destination,
                             std::int32_t count);
void ConvertRowToOutput_Any_AVX2(const IntermediatePixel* source, OutputPixel* destination,
                                 std::int32_t count);
#endif

// The fastest conversion the processor supports (see cpu_id.h).
ConvertRowFunction ChooseConvertRow();

// Converts the whole draw rectangle r. E_POINTER when either buffer is null, else S_OK. The
// rectangle's width and height must not be negative.
HRESULT ConvertToOutput(RECT r, const BYTE* intermediate, BYTE* output);
