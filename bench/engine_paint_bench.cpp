// The reference engine's own work, called as the draw pipeline calls it, without the pipeline
// around it: the fills of the title card's shapes and the blur of its glow and of the lower
// third's drop shadow, at 1920 x 1080 and 3840 x 2160 (the example scaled by
// bench/example_templates.h).
//
//   EngineFill/TitleCardPlates/<w>/<h>   the two vector-list plates (one translucent, one opaque)
//   EngineFill/TitleCardShapes/<w>/<h>   every shape and vector list of the title card
//   EngineEffect/TitleCardGlow/<w>/<h>   the glow (radius 12) over the title card's shapes
//   EngineEffect/LowerThirdShadow/<w>/<h> the drop shadow (offset 5, radius 10) of the lower third
//
//   EngineEffect/TitleCardGlow/<variant>/1920/1080   the same with the blur kernels of one
//                                        instruction set (C, SSE2, AVX2) forced
//   EngineKernel/<kernel>/<variant>/<pixels>   one composite kernel on a row warm in the cache:
//                                        Solid (a translucent colour), Fine (the rasteriser's
//                                        coverage), Byte (a glyph row's coverage), Sources (a
//                                        colour per pixel, as a gradient's row gives them, fully
//                                        covered), SourcesTwo (the same for two rows, as a
//                                        gradient composites rows a dither period apart); 24
//                                        pixels as a glyph row, 1920 as a canvas row
//   EngineKernel/<kernel>Screen/<variant>  Solid, Sources and SourcesTwo over a whole 1920 x 1080
//                                        canvas (past the last-level cache), the sources the
//                                        eight rows of a linear gradient's dither phases
//   GradientKernel/<kernel>/<variant>/1920   one gradient row kernel on a canvas row warm in the
//                                        cache: Dither (kept ramp entries dithered into the row),
//                                        DitherOver (dithered and composited over it, fully
//                                        covered), Linear and Radial (the colours of a row); Dither
//                                        and DitherOver also over 320000 and 2073600 pixels (a
//                                        moving plate's kept entries and a whole screen's, with
//                                        the canvas beside them)
//
// The fills draw over what the previous iteration left (the cost does not depend on it); the
// effect restores the canvas from a copy between iterations, outside the timing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/example_templates.h"
#include "engine/effect/box_blur.h"
#include "engine/effect/effect_layer.h"
#include "engine/engine_data.h"
#include "engine/paint/gradient_ramp.h"
#include "engine/paint/gradient_row.h"
#include "engine/raster/composite_row.h"
#include "engine/reference_engine.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "render/cpu_id.h"
#include "render/pixel_formats.h"

namespace {

using nlohmann::json;

// An engine that has read the example's engine data, and a canvas of its size.
class Scene {
 public:
  Scene(const std::string& name, int width)
      : m_description(trelm::bench::ScaledExample(name, width / 1920, true)) {
    m_width = m_description["region"]["width"].get<std::int32_t>();
    m_height = m_description["region"]["height"].get<std::int32_t>();
    m_file = trelm::bench::WriteTemplate(m_description,
                                         "engine-paint-" + name + "-" + std::to_string(width));
    m_engine.Attach(trelm::engine::CreateReferenceEngine());
    const std::u16string path(m_file.u16string());
    const trelm::Bstr bstr(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(path.data()),
                                             static_cast<UINT>(path.size())));
    m_ok = !m_file.empty() && m_engine && SUCCEEDED(m_engine->SetRegionFile(bstr.get()));
    m_pixels.assign(static_cast<std::size_t>(m_width) * m_height, IntermediatePixel{});
  }
  ~Scene() {
    std::error_code ignored;
    std::filesystem::remove(m_file, ignored);
  }

  bool ok() const { return m_ok; }
  std::int32_t width() const { return m_width; }
  std::int32_t height() const { return m_height; }
  std::vector<IntermediatePixel>& pixels() { return m_pixels; }
  const json& description() const { return m_description; }

  // Draws the example's shapes and vector lists (not its text boxes); `only` limits it to the
  // vector lists.
  bool DrawShapes(bool vectorListsOnly) {
    static const std::map<std::string, LONG> kTypes = {
        {"rect", 2}, {"roundRect", 3}, {"square", 4}, {"roundSquare", 5},
        {"oval", 6}, {"circle", 7},    {"hline", 8},  {"vline", 9}};
    RECT draw{0, 0, m_width, m_height};
    auto* buffer = reinterpret_cast<BYTE*>(m_pixels.data());
    const auto count = static_cast<LONG>(m_pixels.size());
    for (const json& object : m_description["objects"]["objects"]) {
      const std::string type = object["type"].get<std::string>();
      const auto& r = object["rect"];
      RECT rect{r[0].get<LONG>(), r[1].get<LONG>(), r[2].get<LONG>(), r[3].get<LONG>()};
      const LONG drawId = object.value("drawId", 0);
      HRESULT hr = S_OK;
      if (type == "vectorList") {
        hr = m_engine->RenderVectorList(&draw, &rect, nullptr, object.value("vectorId", -1), drawId,
                                        buffer, count);
      } else if (!vectorListsOnly && kTypes.count(type)) {
        hr = m_engine->RenderShape(kTypes.at(type), &draw, &rect, nullptr, drawId, buffer, count);
      }
      if (FAILED(hr)) return false;
    }
    return true;
  }

 private:
  json m_description;
  std::filesystem::path m_file;
  trelm::ComPtr<IRenderEngine> m_engine;
  bool m_ok = false;
  std::int32_t m_width = 0;
  std::int32_t m_height = 0;
  std::vector<IntermediatePixel> m_pixels;
};

void SetPixelRate(benchmark::State& state, double pixels) {
  state.counters["MP/s"] = benchmark::Counter(
      pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void EngineFill(benchmark::State& state, bool vectorListsOnly) {
  Scene scene("title-card", static_cast<int>(state.range(0)));
  if (!scene.ok()) {
    state.SkipWithError("cannot load the title card's engine data");
    return;
  }
  for (auto _ : state) {
    if (!scene.DrawShapes(vectorListsOnly)) state.SkipWithError("a fill failed");
    benchmark::DoNotOptimize(scene.pixels().data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, static_cast<double>(scene.width()) * scene.height());
}

// The rectangles of the example's objects, as the engine keeps them for the effect (the
// outlines and lines lie inside them).
trelm::render::TouchedRects ContentOf(const json& description, std::int32_t width,
                                      std::int32_t height) {
  trelm::render::TouchedRects content;
  for (const json& object : description["objects"]["objects"]) {
    if (object["type"] == "textbox") continue;
    const auto& r = object["rect"];
    content.Add(r[0].get<std::int64_t>(), r[1].get<std::int64_t>(), r[2].get<std::int64_t>() + 1,
                r[3].get<std::int64_t>() + 1, width, height);
  }
  return content;
}

void EngineEffect(benchmark::State& state, const std::string& example, std::int32_t mode,
                  int cpuMask = -1) {
  // A forced choice of kernels lasts for this case only.
  struct Kernels {
    explicit Kernels(int mask) : forced(mask != -1) {
      if (forced) Select(mask);
    }
    ~Kernels() {
      if (forced) Select(0);
    }
    static void Select(int mask) {
      trelm::render::MaskCpuFlags(mask);
      trelm::engine::SelectBlurKernels();
    }
    bool forced;
  } kernels(cpuMask);
  Scene scene(example, static_cast<int>(state.range(0)));
  if (!scene.ok() || !scene.DrawShapes(false)) {
    state.SkipWithError("cannot draw the example");
    return;
  }
  const json& effect = scene.description()["engine"]["effect"];
  trelm::engine::EffectParameters parameters;
  parameters.shadowDx = effect["shadowDx"].get<std::int32_t>();
  parameters.shadowDy = effect["shadowDy"].get<std::int32_t>();
  parameters.blurRadius = effect["blurRadius"].get<std::int32_t>();
  parameters.shadowArgb =
      static_cast<std::uint32_t>(std::stoul(effect["shadowColor"].get<std::string>(), nullptr, 16));
  const std::vector<IntermediatePixel> original = scene.pixels();
  trelm::engine::Canvas canvas{scene.pixels().data(), scene.width(), scene.height()};
  const trelm::render::TouchedRects content =
      ContentOf(scene.description(), scene.width(), scene.height());
  trelm::engine::EffectLayer layer;
  trelm::engine::ImageCache images;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(scene.pixels().data(), original.data(), original.size() * sizeof(original[0]));
    state.ResumeTiming();
    layer.Apply(canvas, images, trelm::WideString(), mode, parameters, content);
    benchmark::DoNotOptimize(scene.pixels().data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, static_cast<double>(scene.width()) * scene.height());
}

void SizeArguments(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

void BM_FillPlates(benchmark::State& state) {
  EngineFill(state, true);
}
void BM_FillShapes(benchmark::State& state) {
  EngineFill(state, false);
}
void BM_Glow(benchmark::State& state) {
  EngineEffect(state, "title-card", 4);
}
void BM_Shadow(benchmark::State& state) {
  EngineEffect(state, "lower-third", 2);
}

BENCHMARK(BM_FillPlates)->Name("EngineFill/TitleCardPlates")->Apply(SizeArguments);
BENCHMARK(BM_FillShapes)->Name("EngineFill/TitleCardShapes")->Apply(SizeArguments);
BENCHMARK(BM_Glow)->Name("EngineEffect/TitleCardGlow")->Apply(SizeArguments);
BENCHMARK(BM_Shadow)->Name("EngineEffect/LowerThirdShadow")->Apply(SizeArguments);

void KernelBench(benchmark::State& state, const trelm::engine::CompositeKernels* kernels,
                 int kernel) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  std::mt19937 random(3);
  std::vector<IntermediatePixel> original(static_cast<std::size_t>(count));
  for (auto& p : original) {
    const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
    p = {static_cast<std::uint16_t>(random() % (a + 1u)), 0, 0, a};
  }
  // Coverage as at a shape's edge or in a glyph: runs of zero and full, values in between.
  std::vector<std::uint16_t> fine(original.size());
  std::vector<std::uint8_t> bytes(original.size());
  for (std::size_t i = 0; i < fine.size(); ++i) {
    const std::uint32_t r = random() % 4;
    fine[i] = static_cast<std::uint16_t>(r == 0 ? 0 : r == 1 ? 0x7FFF : random() & 0x7FFF);
    bytes[i] = static_cast<std::uint8_t>(r == 0 ? 0 : r == 1 ? 255 : random());
  }
  const IntermediatePixel paint{0x1000, 0x2000, 0x3000, 0x4000};
  std::vector<IntermediatePixel> sources(original.size());
  for (auto& p : sources) {
    const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
    p = {static_cast<std::uint16_t>(random() % (a + 1u)), 0, a, a};
  }
  std::vector<IntermediatePixel> row = original;
  // SourcesTwo's second row lies eight rows of a 1920-pixel canvas below the first, as in a fill.
  std::vector<IntermediatePixel> canvas(8 * 1920 + original.size());
  IntermediatePixel* second = canvas.data() + 8 * 1920;
  for (auto _ : state) {
    if (kernel == 4) {
      std::memcpy(canvas.data(), original.data(), row.size() * sizeof(row[0]));
      std::memcpy(second, original.data(), row.size() * sizeof(row[0]));
    } else {
      std::memcpy(row.data(), original.data(), row.size() * sizeof(row[0]));
    }
    switch (kernel) {
      case 0:
        kernels->solid(row.data(), count, paint);
        break;
      case 1:
        kernels->fine(row.data(), fine.data(), count, paint);
        break;
      case 3:
        kernels->sources(row.data(), sources.data(), count, 0x7FFF);
        break;
      case 4:
        kernels->sourcesTwo(canvas.data(), second, sources.data(), count);
        break;
      default:
        kernels->byte(row.data(), bytes.data(), count, paint);
        break;
    }
    benchmark::DoNotOptimize(row.data());
    benchmark::DoNotOptimize(canvas.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, kernel == 4 ? 2.0 * count : count);
}

// A translucent fill's compositing over a whole 1920 x 1080 canvas, past the last-level cache,
// without the rasteriser: kernel 0 a constant colour (a solid fill's runs), 1 one row at a time
// from eight rows of sources by the row's dither phase (a linear gradient's rows made once, in
// the second-level cache), 2 the same two rows a dither period apart at a time.
void CanvasKernelBench(benchmark::State& state, const trelm::engine::CompositeKernels* kernels,
                       int kernel) {
  constexpr std::int32_t kWidth = 1920;
  constexpr std::int32_t kHeight = 1080;
  std::mt19937 random(7);
  std::vector<IntermediatePixel> canvas(static_cast<std::size_t>(kWidth) * kHeight);
  for (auto& p : canvas) {
    const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
    p = {static_cast<std::uint16_t>(random() % (a + 1u)), 0, 0, a};
  }
  std::vector<IntermediatePixel> sources(8 * static_cast<std::size_t>(kWidth));
  for (auto& p : sources) {
    const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
    p = {static_cast<std::uint16_t>(random() % (a + 1u)), 0, a, a};
  }
  const IntermediatePixel paint{0x1000, 0x2000, 0x3000, 0x4000};
  auto row = [&](std::int32_t y) { return canvas.data() + static_cast<std::size_t>(y) * kWidth; };
  auto made = [&](std::int32_t y) {
    return sources.data() + static_cast<std::size_t>(y & 7) * kWidth;
  };
  for (auto _ : state) {
    for (std::int32_t y = 0; y < kHeight; ++y) {
      if (kernel == 0) {
        kernels->solid(row(y), kWidth, paint);
      } else if (kernel == 1) {
        kernels->sources(row(y), made(y), kWidth, 0x7FFF);
      } else if ((y & 8) == 0) {
        // Rows y and y + 8 of each block of 16; the last rows have none below.
        if (y + 8 < kHeight) {
          kernels->sourcesTwo(row(y), row(y + 8), made(y), kWidth);
        } else {
          kernels->sources(row(y), made(y), kWidth, 0x7FFF);
        }
      }
    }
    benchmark::DoNotOptimize(canvas.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, static_cast<double>(kWidth) * kHeight);
}

void GradientKernelBench(benchmark::State& state, const trelm::engine::GradientKernels* kernels,
                         int kernel) {
  using namespace trelm::engine;
  const auto count = static_cast<std::int32_t>(state.range(0));
  // A translucent ramp (the translucent radial fills' stops) and its entries in a random order.
  Gradient gradient;
  gradient.stopCount = 2;
  gradient.stops[0] = {0, 0xFFFFFFFF};
  gradient.stops[1] = {1, 0x000E1A33};
  GradientRamp ramp;
  ramp.Build(gradient);
  std::mt19937 random(5);
  std::vector<IntermediatePixel> entries(static_cast<std::size_t>(count));
  for (auto& e : entries) e = ramp.table()[random() % kRampTableSize];
  std::vector<IntermediatePixel> row(entries.size(),
                                     IntermediatePixel{0x1000, 0x2000, 0x3000, 0x4000});
  const std::uint16_t dither[8] = {1, 65, 17, 81, 49, 113, 33, 97};
  RadialRow radial;
  radial.du = 1.0f / 1920;
  radial.u0 = -0.3f;
  radial.ex = 0.2f;
  radial.v = 0.04f;
  radial.w = 0.04f;
  radial.q = 0.08f - 0.25f;
  radial.inverse = 1 / radial.q;
  for (auto _ : state) {
    switch (kernel) {
      case 0:
        kernels->dither(row.data(), entries.data(), count, dither);
        break;
      case 1:
        kernels->ditherOver(row.data(), entries.data(), count, 0x7FFF, dither);
        break;
      case 2:
        kernels->linear[0](row.data(), count, 0, kRampEnd / count, dither, ramp.table());
        break;
      default:
        kernels->radial[0](row.data(), 0, count, radial, dither, ramp.table());
        break;
    }
    benchmark::DoNotOptimize(row.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, count);
}

// The shadow's running sum of the content's alpha along one row of `count` pixels (the lower
// third's plates are 1880 wide at 3840 x 2160), as the shadow takes each source row.
void PrefixBench(benchmark::State& state, const trelm::engine::BlurKernels* kernels) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  std::mt19937 random(5);
  std::vector<IntermediatePixel> row(static_cast<std::size_t>(count));
  for (auto& p : row) {
    const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
    p = {static_cast<std::uint16_t>(random() % (a + 1u)), 0, 0, a};
  }
  std::vector<std::uint32_t> prefix(row.size());
  for (auto _ : state) {
    kernels->prefixAlpha(row.data(), prefix.data(), count, 0);
    benchmark::DoNotOptimize(prefix.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, count);
}

// Registered at start-up for the variants this processor runs; nothing else happens before main.
const bool g_variantBenchmarks = [] {
  using namespace trelm::render;
  // Each instruction set's kernels of the three families, and the feature it needs.
  struct Variant {
    const char* name;
    const trelm::engine::CompositeKernels* kernels;
    const trelm::engine::GradientKernels* gradientKernels;
    const trelm::engine::BlurKernels* blurKernels;
    int feature;
  };
  const Variant variants[] = {
      {"C", &trelm::engine::kCompositeKernels_C, &trelm::engine::kGradientKernels_C,
       &trelm::engine::kBlurKernels_C, 0},
#if defined(HAS_COMPOSITEROW_SSE2) && defined(HAS_GRADIENTROW_SSE2) && defined(HAS_BOXBLUR_SSE2)
      {"SSE2", &trelm::engine::kCompositeKernels_SSE2, &trelm::engine::kGradientKernels_SSE2,
       &trelm::engine::kBlurKernels_SSE2, kCpuHasSSE2},
#endif
#if defined(HAS_COMPOSITEROW_AVX2) && defined(HAS_GRADIENTROW_AVX2) && defined(HAS_BOXBLUR_AVX2)
      {"AVX2", &trelm::engine::kCompositeKernels_AVX2, &trelm::engine::kGradientKernels_AVX2,
       &trelm::engine::kBlurKernels_AVX2, kCpuHasAVX2},
#endif
  };
  const int cpu = InitCpuFlags();
  for (const Variant& v : variants) {
    if (v.feature && !(cpu & v.feature)) continue;
    const char* kernels[] = {"Solid", "Fine", "Byte", "Sources", "SourcesTwo"};
    for (int k = 0; k < 5; ++k) {
      benchmark::RegisterBenchmark(
          (std::string("EngineKernel/") + kernels[k] + "/" + v.name).c_str(), KernelBench,
          v.kernels, k)
          ->Arg(24)
          ->Arg(1920);
    }
    const char* canvasKernels[] = {"SolidScreen", "SourcesScreen", "SourcesTwoScreen"};
    for (int k = 0; k < 3; ++k) {
      benchmark::RegisterBenchmark(
          (std::string("EngineKernel/") + canvasKernels[k] + "/" + v.name).c_str(),
          CanvasKernelBench, v.kernels, k)
          ->Unit(benchmark::kMicrosecond);
    }
    const char* gradients[] = {"Dither", "DitherOver", "Linear", "Radial"};
    for (int k = 0; k < 4; ++k) {
      auto* registered = benchmark::RegisterBenchmark(
          (std::string("GradientKernel/") + gradients[k] + "/" + v.name).c_str(),
          GradientKernelBench, v.gradientKernels, k);
      registered->Arg(1920);
      // The kept entries of a moving plate's pixels (1600 x 200) and of a whole screen, beside
      // as many canvas pixels: from the last-level cache and from memory.
      if (k < 2) registered->Arg(320000)->Arg(1920 * 1080);
    }
    benchmark::RegisterBenchmark((std::string("EngineKernel/ShadowPrefix/") + v.name).c_str(),
                                 PrefixBench, v.blurKernels)
        ->Arg(1880);
    const int mask = v.feature ? (kCpuInitialized | kCpuHasX86 | v.feature) : kCpuInitialized;
    benchmark::RegisterBenchmark(
        (std::string("EngineEffect/TitleCardGlow/") + v.name).c_str(),
        [mask](benchmark::State& state) { EngineEffect(state, "title-card", 4, mask); })
        ->Args({1920, 1080})
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
