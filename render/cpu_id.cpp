/*
 * Detects processor features with CPUID and keeps them in one atomic word. The first query fills
 * the word, and masking replaces it, so later queries see the reduced set. Zero means not yet
 * detected, which is why kCpuInitialized is part of every detected result.
 */
#include "render/cpu_id.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define TRELM_CPU_X86 1
#endif

namespace trelm::render {
namespace {

std::atomic<int> g_cpuInfo{0};

#if defined(TRELM_CPU_X86)
// XCR0 through xgetbv; only valid when CPUID reports OSXSAVE.
unsigned long long ReadXcr0() {
  unsigned int eax = 0;
  unsigned int edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<unsigned long long>(edx) << 32) | eax;
}
#endif

}  // namespace

int InitCpuFlags() {
  int flags = kCpuInitialized;
#if defined(TRELM_CPU_X86)
  flags |= kCpuHasX86;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    if (edx & (1u << 23)) flags |= kCpuHasMMX;
    if (edx & (1u << 26)) flags |= kCpuHasSSE2;
    const bool osxsave = (ecx & (1u << 27)) != 0;
    const bool avx = (ecx & (1u << 28)) != 0;
    // AVX2 needs the OS to save XMM and YMM state (XCR0 bits 1 and 2), else using it faults.
    if (osxsave && avx && (ReadXcr0() & 0x6) == 0x6) {
      unsigned int a7 = 0, b7 = 0, c7 = 0, d7 = 0;
      // A processor may answer a leaf above its highest with unrelated data, so leaf 7 is read
      // only when it exists.
      if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, a7, b7, c7, d7);
        if (b7 & (1u << 5)) flags |= kCpuHasAVX2;
      }
    }
  }
#endif
  return flags;
}

int TestCpuFlag(int flag) {
  // Relaxed order is enough: no other data is published through the word, and threads that both
  // find 0 detect the same flags.
  int info = g_cpuInfo.load(std::memory_order_relaxed);
  if (info == 0) {
    info = InitCpuFlags();
    g_cpuInfo.store(info, std::memory_order_relaxed);
  }
  return info & flag;
}

void MaskCpuFlags(int enableFlags) {
  // A mask of 0x40 on a processor with SSE2 stores 0x41.
  g_cpuInfo.store(enableFlags == 0 ? 0 : ((InitCpuFlags() & enableFlags) | kCpuInitialized),
                  std::memory_order_relaxed);
}

}  // namespace trelm::render
