// The kernel variants this build has, each with the processor feature it needs, and a guard that
// restores the detected features and the published row blend after a test masked them.
#pragma once

#include <string>
#include <vector>

#include "render/convert_output.h"
#include "render/cpu_id.h"
#include "render/row_blend.h"

namespace trelm::rendertest {

template <typename Function>
struct KernelVariant {
  std::string name;
  Function function;
  int feature;  // the cpu_id.h flag the variant needs, 0 for none
  int step;     // pixels per step of a bare kernel, 0 for an Any wrapper or a C kernel
};

using BlendVariant = KernelVariant<BlendRowFunction>;
using ConvertVariant = KernelVariant<ConvertRowFunction>;

// The packed-arithmetic variants the processor can run, bare kernels and Any wrappers.
inline std::vector<BlendVariant> PackedBlendVariants() {
  std::vector<BlendVariant> all;
#if defined(HAS_BLENDROWUNDERPACKED_MMX)
  all.push_back({"MMX", BlendRowUnderPacked_MMX, render::kCpuHasMMX, 2});
  all.push_back({"Any_MMX", BlendRowUnderPacked_Any_MMX, render::kCpuHasMMX, 0});
#endif
#if defined(HAS_BLENDROWUNDERPACKED_SSE2)
  all.push_back({"SSE2", BlendRowUnderPacked_SSE2, render::kCpuHasSSE2, 2});
  all.push_back({"Any_SSE2", BlendRowUnderPacked_Any_SSE2, render::kCpuHasSSE2, 0});
#endif
#if defined(HAS_BLENDROWUNDERPACKED_AVX2)
  all.push_back({"AVX2", BlendRowUnderPacked_AVX2, render::kCpuHasAVX2, 4});
  all.push_back({"Any_AVX2", BlendRowUnderPacked_Any_AVX2, render::kCpuHasAVX2, 0});
#endif
  std::vector<BlendVariant> runnable;
  for (const BlendVariant& v : all) {
    if (render::InitCpuFlags() & v.feature) runnable.push_back(v);
  }
  return runnable;
}

// The fast conversions the processor can run.
inline std::vector<ConvertVariant> FastConvertVariants() {
  std::vector<ConvertVariant> all;
#if defined(HAS_CONVERTROWTOOUTPUT_SSE2)
  all.push_back({"SSE2", ConvertRowToOutput_SSE2, render::kCpuHasSSE2, 4});
  all.push_back({"Any_SSE2", ConvertRowToOutput_Any_SSE2, render::kCpuHasSSE2, 0});
#endif
#if defined(HAS_CONVERTROWTOOUTPUT_AVX2)
  all.push_back({"AVX2", ConvertRowToOutput_AVX2, render::kCpuHasAVX2, 8});
  all.push_back({"Any_AVX2", ConvertRowToOutput_Any_AVX2, render::kCpuHasAVX2, 0});
#endif
  std::vector<ConvertVariant> runnable;
  for (const ConvertVariant& v : all) {
    if (render::InitCpuFlags() & v.feature) runnable.push_back(v);
  }
  return runnable;
}

// Feature masks that each force one choice of SelectRowBlend / ChooseConvertRow: none, then each
// instruction set alone that the processor has.
inline std::vector<std::pair<std::string, int>> FeatureMasks() {
  std::vector<std::pair<std::string, int>> masks = {{"none", render::kCpuInitialized}};
  const int detected = render::InitCpuFlags();
  const std::pair<const char*, int> sets[] = {
      {"MMX", render::kCpuHasMMX}, {"SSE2", render::kCpuHasSSE2}, {"AVX2", render::kCpuHasAVX2}};
  for (const auto& [name, flag] : sets) {
    if (detected & flag)
      masks.push_back({name, render::kCpuInitialized | render::kCpuHasX86 | flag});
  }
  return masks;
}

class ScopedCpuMask {
 public:
  explicit ScopedCpuMask(int enableFlags) { render::MaskCpuFlags(enableFlags); }
  ~ScopedCpuMask() {
    render::MaskCpuFlags(0);
    SelectRowBlend();
  }
  ScopedCpuMask(const ScopedCpuMask&) = delete;
  ScopedCpuMask& operator=(const ScopedCpuMask&) = delete;
};

}  // namespace trelm::rendertest
