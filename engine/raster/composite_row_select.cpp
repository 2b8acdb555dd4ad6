#include <atomic>

#include "engine/raster/composite_row.h"
#include "render/cpu_id.h"

namespace trelm::engine {
namespace {

std::atomic<const CompositeKernels*> g_active{nullptr};

}  // namespace

const CompositeKernels& ChooseCompositeKernels() {
#if defined(HAS_COMPOSITEROW_AVX2)
  if (render::TestCpuFlag(render::kCpuHasAVX2)) return kCompositeKernels_AVX2;
#endif
#if defined(HAS_COMPOSITEROW_SSE2)
  if (render::TestCpuFlag(render::kCpuHasSSE2)) return kCompositeKernels_SSE2;
#endif
  return kCompositeKernels_C;
}

const CompositeKernels& ActiveCompositeKernels() {
  const CompositeKernels* kernels = g_active.load(std::memory_order_acquire);
  if (!kernels) {
    kernels = &ChooseCompositeKernels();
    g_active.store(kernels, std::memory_order_release);
  }
  return *kernels;
}

void SelectCompositeKernels() {
  g_active.store(&ChooseCompositeKernels(), std::memory_order_release);
}

}  // namespace trelm::engine
