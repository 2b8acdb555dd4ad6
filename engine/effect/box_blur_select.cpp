#include <atomic>

#include "engine/effect/box_blur.h"
#include "render/cpu_id.h"

namespace trelm::engine {
namespace {

std::atomic<const BlurKernels*> g_active{nullptr};

}  // namespace

const BlurKernels& ChooseBlurKernels() {
#if defined(HAS_BOXBLUR_AVX2)
  if (render::TestCpuFlag(render::kCpuHasAVX2)) return kBlurKernels_AVX2;
#endif
#if defined(HAS_BOXBLUR_SSE2)
  if (render::TestCpuFlag(render::kCpuHasSSE2)) return kBlurKernels_SSE2;
#endif
  return kBlurKernels_C;
}

const BlurKernels& ActiveBlurKernels() {
  const BlurKernels* kernels = g_active.load(std::memory_order_acquire);
  if (!kernels) {
    kernels = &ChooseBlurKernels();
    g_active.store(kernels, std::memory_order_release);
  }
  return *kernels;
}

void SelectBlurKernels() {
  g_active.store(&ChooseBlurKernels(), std::memory_order_release);
}

}  // namespace trelm::engine
