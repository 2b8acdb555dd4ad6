/*
 * Chooses the row blend at run time and publishes it through one atomic pointer. The pointer
 * starts at the resolver, so the first call tests the processor, swaps the pointer and still
 * blends its row; calls that load it afterwards go straight to the chosen routine.
 */
#include "render/cpu_id.h"
#include "render/row_blend.h"

void ResolveRowBlend(IntermediatePixel* destination, const SourcePixel* source,
                     std::int32_t count) {
  SelectRowBlend();
  // The pointer is loaded again after the selection, because its earlier value was this resolver.
  BlendRowUnder.load(std::memory_order_acquire)(destination, source, count);
}

std::atomic<BlendRowFunction> BlendRowUnder{ResolveRowBlend};

BlendRowFunction BestPackedRowBlend() {
  using namespace trelm::render;
#if defined(HAS_BLENDROWUNDERPACKED_AVX2)
  // Widest first: a processor with AVX2 has SSE2 as well.
  if (TestCpuFlag(kCpuHasAVX2)) return BlendRowUnderPacked_Any_AVX2;
#endif
#if defined(HAS_BLENDROWUNDERPACKED_SSE2)
  if (TestCpuFlag(kCpuHasSSE2)) return BlendRowUnderPacked_Any_SSE2;
#endif
#if defined(HAS_BLENDROWUNDERPACKED_MMX)
  if (TestCpuFlag(kCpuHasMMX)) return BlendRowUnderPacked_Any_MMX;
#endif
  return nullptr;
}

BlendRowFunction ChooseRowBlend() {
  // A processor without packed 16-bit instructions uses the plain variant.
  const BlendRowFunction packed = BestPackedRowBlend();
  return packed ? packed : BlendRowUnderPlain;
}

void SelectRowBlend() {
  BlendRowUnder.exchange(ChooseRowBlend(), std::memory_order_acq_rel);
}
