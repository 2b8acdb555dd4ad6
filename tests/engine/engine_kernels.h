// The engine's kernel variants this build has and the processor runs, and a guard that forces the
// choice through the processor features for a scope (render/cpu_id.h) and restores it after.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "engine/effect/box_blur.h"
#include "engine/paint/gradient_row.h"
#include "engine/raster/composite_row.h"
#include "render/cpu_id.h"

namespace trelm::enginetest {

template <typename Kernels>
struct Variant {
  const Kernels* kernels;
  int feature;  // the cpu_id.h flag the variant needs
};

template <typename Kernels, std::size_t N>
std::vector<const Kernels*> Runnable(const Variant<Kernels> (&all)[N]) {
  std::vector<const Kernels*> runnable;
  for (const Variant<Kernels>& v : all) {
    if (v.kernels && (render::InitCpuFlags() & v.feature)) runnable.push_back(v.kernels);
  }
  return runnable;
}

// The instruction-set variants (not the _C kernels) the processor can run.
inline std::vector<const engine::CompositeKernels*> CompositeVariants() {
  const Variant<engine::CompositeKernels> all[] = {
#if defined(HAS_COMPOSITEROW_SSE2)
    {&engine::kCompositeKernels_SSE2, render::kCpuHasSSE2},
#endif
#if defined(HAS_COMPOSITEROW_AVX2)
    {&engine::kCompositeKernels_AVX2, render::kCpuHasAVX2},
#endif
    {nullptr, 0}
  };
  return Runnable(all);
}

inline std::vector<const engine::BlurKernels*> BlurVariants() {
  const Variant<engine::BlurKernels> all[] = {
#if defined(HAS_BOXBLUR_SSE2)
    {&engine::kBlurKernels_SSE2, render::kCpuHasSSE2},
#endif
#if defined(HAS_BOXBLUR_AVX2)
    {&engine::kBlurKernels_AVX2, render::kCpuHasAVX2},
#endif
    {nullptr, 0}
  };
  return Runnable(all);
}

inline std::vector<const engine::GradientKernels*> GradientVariants() {
  const Variant<engine::GradientKernels> all[] = {
#if defined(HAS_GRADIENTROW_SSE2)
    {&engine::kGradientKernels_SSE2, render::kCpuHasSSE2},
#endif
#if defined(HAS_GRADIENTROW_AVX2)
    {&engine::kGradientKernels_AVX2, render::kCpuHasAVX2},
#endif
    {nullptr, 0}
  };
  return Runnable(all);
}

// Masks that each force one choice: none, then each instruction set alone that this build has
// variants for and the processor runs, named as the kernels they select (the composite, the blur
// and the gradient kernels exist for the same instruction sets).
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
    {nullptr, 0}
  };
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
    Select();
  }
  ~ScopedEngineKernels() {
    render::MaskCpuFlags(0);
    Select();
  }
  ScopedEngineKernels(const ScopedEngineKernels&) = delete;
  ScopedEngineKernels& operator=(const ScopedEngineKernels&) = delete;

 private:
  static void Select() {
    engine::SelectCompositeKernels();
    engine::SelectBlurKernels();
    engine::SelectGradientKernels();
  }
};

}  // namespace trelm::enginetest
