// Processor features for the choice of row kernels. Detection runs once, lazily; tests and
// benchmarks mask features to force a particular variant.
#pragma once

namespace trelm::render {

inline constexpr int kCpuInitialized = 0x1;
inline constexpr int kCpuHasX86 = 0x10;
inline constexpr int kCpuHasMMX = 0x20;
inline constexpr int kCpuHasSSE2 = 0x40;
// Set only when the processor has AVX2 and the operating system saves the YMM registers.
inline constexpr int kCpuHasAVX2 = 0x80;

// Queries the processor (CPUID leaves 1 and 7, XCR0) and returns the feature bits, with
// kCpuInitialized set.
int InitCpuFlags();

// Non-zero when `flag` is available and not masked off.
int TestCpuFlag(int flag);

// Restricts the features reported from now on to those in `enableFlags` (-1: all detected ones;
// 0: detect again on the next query).
void MaskCpuFlags(int enableFlags);

}  // namespace trelm::render
