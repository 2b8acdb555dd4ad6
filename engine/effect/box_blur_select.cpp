/*
 * Picks the widest blur kernels that the build includes and the processor supports, and hands them
 * out through KernelChoice.
 */
#include "engine/effect/box_blur.h"
#include "engine/raster/kernel_choice.h"
#include "render/cpu_id.h"

namespace trelm::engine {

const BlurKernels& ChooseBlurKernels() {
#if defined(HAS_BOXBLUR_AVX2)
  // Tested before SSE2, since the first match wins and AVX2 processors have both.
  if (render::TestCpuFlag(render::kCpuHasAVX2)) return kBlurKernels_AVX2;
#endif
#if defined(HAS_BOXBLUR_SSE2)
  if (render::TestCpuFlag(render::kCpuHasSSE2)) return kBlurKernels_SSE2;
#endif
  return kBlurKernels_C;
}

using BlurChoice = KernelChoice<BlurKernels, ChooseBlurKernels>;

const BlurKernels& ActiveBlurKernels() {
  return BlurChoice::Active();
}

void SelectBlurKernels() {
  BlurChoice::Select();
}

}  // namespace trelm::engine
