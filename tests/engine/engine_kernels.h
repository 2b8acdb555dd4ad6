// The engine's kernel variants this build has and the processor runs, and a guard that forces the
// choice through the processor features for a scope (render/cpu_id.h) and restores it after.
#pragma once

#include <vector>

#include "engine/raster/composite_row.h"
#include "render/cpu_id.h"

namespace trelm::enginetest {

struct CompositeVariant {
  const engine::CompositeKernels* kernels;
  int feature;  // the cpu_id.h flag the variant needs
};

// The instruction-set variants (not the _C kernels) the processor can run.
inline std::vector<const engine::CompositeKernels*> CompositeVariants() {
  const CompositeVariant all[] = {
#if defined(HAS_COMPOSITEROW_SSE2)
    {&engine::kCompositeKernels_SSE2, render::kCpuHasSSE2},
#endif
#if defined(HAS_COMPOSITEROW_AVX2)
    {&engine::kCompositeKernels_AVX2, render::kCpuHasAVX2},
#endif
    {nullptr, 0}
  };
  std::vector<const engine::CompositeKernels*> runnable;
  for (const CompositeVariant& v : all) {
    if (v.kernels && (render::InitCpuFlags() & v.feature)) runnable.push_back(v.kernels);
  }
  return runnable;
}

// Masks that each force one choice: none, then each instruction set alone that this build has
// variants for and the processor runs, named as the kernels they select.
inline std::vector<std::pair<const char*, int>> EngineFeatureMasks() {
  std::vector<std::pair<const char*, int>> masks = {{"C", render::kCpuInitialized}};
  const int detected = render::InitCpuFlags();
  const std::pair<const char*, int> sets[] = {
#if defined(HAS_COMPOSITEROW_SSE2)
      {"SSE2", render::kCpuHasSSE2},
#endif
#if defined(HAS_COMPOSITEROW_AVX2)
      {"AVX2", render::kCpuHasAVX2},
#endif
      {nullptr, 0}};
  for (const auto& [name, flag] : sets) {
    if (name && (detected & flag)) {
      masks.push_back({name, render::kCpuInitialized | render::kCpuHasX86 | flag});
    }
  }
  return masks;
}

class ScopedEngineKernels {
 public:
  explicit ScopedEngineKernels(int enableFlags) {
    render::MaskCpuFlags(enableFlags);
    engine::SelectCompositeKernels();
  }
  ~ScopedEngineKernels() {
    render::MaskCpuFlags(0);
    engine::SelectCompositeKernels();
  }
  ScopedEngineKernels(const ScopedEngineKernels&) = delete;
  ScopedEngineKernels& operator=(const ScopedEngineKernels&) = delete;
};

}  // namespace trelm::enginetest
