/*
 * Picks the compositing kernel table for the running processor and keeps the choice in
 * KernelChoice until Select runs again.
 */
#include "engine/raster/composite_row.h"
#include "engine/raster/kernel_choice.h"
#include "render/cpu_id.h"

namespace trelm::engine {

// The widest set is tested first: processors with AVX2 also have SSE2, so the reverse order would
// never reach AVX2.
const CompositeKernels& ChooseCompositeKernels() {
#if defined(HAS_COMPOSITEROW_AVX2)
  if (render::TestCpuFlag(render::kCpuHasAVX2)) return kCompositeKernels_AVX2;
#endif
#if defined(HAS_COMPOSITEROW_SSE2)
  if (render::TestCpuFlag(render::kCpuHasSSE2)) return kCompositeKernels_SSE2;
#endif
  return kCompositeKernels_C;
}

using CompositeChoice = KernelChoice<CompositeKernels, ChooseCompositeKernels>;

const CompositeKernels& ActiveCompositeKernels() {
  return CompositeChoice::Active();
}

void SelectCompositeKernels() {
  CompositeChoice::Select();
}

}  // namespace trelm::engine
