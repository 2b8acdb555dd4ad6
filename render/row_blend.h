// The row blend: blends a row of source pixels under a row of intermediate pixels. What the
// destination already holds stays in front; the source shows only through the coverage the
// destination leaves free.
//
// Kernels follow one shape: a portable _C version is the definition, variants named by
// instruction set must give the same bytes for every input. Variants that process a fixed number
// of pixels per step have an Any wrapper that handles every count.
#pragma once

#include <atomic>
#include <cstdint>

#include "render/pixel_formats.h"

// Which variants exist for this compiler and target.
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define HAS_BLENDROWUNDERPACKED_MMX 1
#define HAS_BLENDROWUNDERPACKED_SSE2 1
#define HAS_BLENDROWUNDERPACKED_AVX2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define HAS_BLENDROWUNDERPACKED_SSE2 1
#define HAS_BLENDROWUNDERPACKED_AVX2 1
#endif

// 32-bit callers (a COM host, for example) may enter with a 4-byte aligned stack; entry points
// that use SSE registers realign it.
#if defined(__i386__)
#define TRELM_SSE_ENTRY __attribute__((force_align_arg_pointer))
#else
#define TRELM_SSE_ENTRY
#endif

using BlendRowFunction = void (*)(IntermediatePixel* destination, const SourcePixel* source,
                                  std::int32_t count);

// The routine in use. Starts at a resolver that runs SelectRowBlend on its first call and passes
// its arguments on; every later write stores the variant the processor test picks, with an atomic
// exchange. Read it at each call; a count of 0 or less does nothing.
extern std::atomic<BlendRowFunction> BlendRowUnder;

// Tests the processor and publishes the variant to use in BlendRowUnder.
void SelectRowBlend();

// The initial value of BlendRowUnder: runs SelectRowBlend, then passes its arguments on to the
// routine now published.
void ResolveRowBlend(IntermediatePixel* destination, const SourcePixel* source, std::int32_t count);

// The variant SelectRowBlend publishes for the current processor features (see cpu_id.h).
BlendRowFunction ChooseRowBlend();

// Plain variant, pixel by pixel, with
//   A = ((0x7FFF - d.alpha) * s.alpha) >> 15           (32-bit)
//   d.c_k += (A * s.c_k) >> 15,  d.alpha += A          (16-bit, modulo 65536)
void BlendRowUnderPlain_C(IntermediatePixel* destination, const SourcePixel* source,
                          std::int32_t count);
inline constexpr BlendRowFunction BlendRowUnderPlain = BlendRowUnderPlain_C;

// Packed arithmetic, the definition of every packed variant: with a = the low 16 bits of A,
//   colour lane: ((high 16 bits of the signed product a * (int16)s.c_k) << 1) & 0x7FFF
//   alpha lane:  a & 0x7FFF
// added to d with signed 16-bit saturation. The colour increment is the plain one with its lowest
// bit cleared; alpha matches the plain variant.
void BlendRowUnderPacked_C(IntermediatePixel* destination, const SourcePixel* source,
                           std::int32_t count);

// Instruction-set variants of the packed arithmetic. The bare kernels need a count that is a
// multiple of their step (MMX and SSE2: 2 pixels, AVX2: 4); the Any wrappers take any count.
#if defined(HAS_BLENDROWUNDERPACKED_MMX)
void BlendRowUnderPacked_MMX(IntermediatePixel* destination, const SourcePixel* source,
                             std::int32_t count);
void BlendRowUnderPacked_Any_MMX(IntermediatePixel* destination, const SourcePixel* source,
                                 std::int32_t count);
#endif
#if defined(HAS_BLENDROWUNDERPACKED_SSE2)
void BlendRowUnderPacked_SSE2(IntermediatePixel* destination, const SourcePixel* source,
                              std::int32_t count);
void BlendRowUnderPacked_Any_SSE2(IntermediatePixel* destination, const SourcePixel* source,
                                  std::int32_t count);
#endif
#if defined(HAS_BLENDROWUNDERPACKED_AVX2)
void BlendRowUnderPacked_AVX2(IntermediatePixel* destination, const SourcePixel* source,
                              std::int32_t count);
void BlendRowUnderPacked_Any_AVX2(IntermediatePixel* destination, const SourcePixel* source,
                                  std::int32_t count);
#endif

// The packed variant the processor supports best (the Any wrapper), or null when there is none.
BlendRowFunction BestPackedRowBlend();
