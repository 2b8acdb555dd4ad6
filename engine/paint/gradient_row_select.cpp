/*
 * Picks the gradient kernels to run, trying AVX2, then SSE2, then plain C, and gives callers the
 * choice through KernelChoice.
 */
#include "engine/paint/gradient_row.h"
#include "engine/raster/kernel_choice.h"
#include "render/cpu_id.h"

namespace trelm::engine {

const GradientKernels& ChooseGradientKernels() {
#if defined(HAS_GRADIENTROW_AVX2)
  // Tested only where the build has these kernels; the widest set comes first because the first
  // match wins.
  if (render::TestCpuFlag(render::kCpuHasAVX2)) return kGradientKernels_AVX2;
#endif
#if defined(HAS_GRADIENTROW_SSE2)
  if (render::TestCpuFlag(render::kCpuHasSSE2)) return kGradientKernels_SSE2;
#endif
  return kGradientKernels_C;
}

using GradientChoice = KernelChoice<GradientKernels, ChooseGradientKernels>;

const GradientKernels& ActiveGradientKernels() {
  return GradientChoice::Active();
}

void SelectGradientKernels() {
  GradientChoice::Select();
}

}  // namespace trelm::engine
