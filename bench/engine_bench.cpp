// The reference engine behind the component, as a host drives it: a full Draw of an example
// (text, shapes, vector lists, the effect) through CTrelmRegionObj, frames per second on one core.
//
//   EngineDraw/LowerThird/<width>/<height>   1920 x 1080 as in examples/, 3840 x 2160 with every
//                                            coordinate, size and effect distance doubled
//   EngineDraw/LowerThirdWithoutEffect/...   the same with effect mode 0, to show the share of
//                                            the effect layer
//   EngineDraw/TitleCard..., NewsTicker...   the other two examples, scaled the same way (the
//                                            ticker is 1920 x 80, 3840 x 160 doubled)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/component_host.h"
#include "bench/example_templates.h"
#include "engine/reference_engine_registration.h"

namespace {

void EngineDraw(benchmark::State& state, const std::string& name, bool effect) {
  const int width = static_cast<int>(state.range(0));
  const int scale = width / 1920;
  const std::filesystem::path file =
      trelm::bench::WriteTemplate(trelm::bench::ScaledExample(name, scale, effect),
                                  "draw-" + name + "-" + std::to_string(width));
  if (file.empty()) {
    state.SkipWithError("cannot write the example");
    return;
  }
  const trelm::engine::ReferenceEngineRegistration registration;
  if (FAILED(registration.result())) {
    state.SkipWithError("cannot register the reference engine");
    return;
  }
  {
    const trelm::ComPtr<ITrelmRegionObj> object = trelm::bench::LoadComponent(file);
    LONG w = 0, h = 0;
    if (!object || FAILED(object->GetRegionSize(&w, &h)) || w != width || h != state.range(1)) {
      state.SkipWithError("cannot load the example");
    } else {
      std::vector<BYTE> image(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
      const LONG bytes = static_cast<LONG>(image.size());
      for (auto _ : state) {
        if (object->Draw(image.data(), bytes, 1) != S_OK) state.SkipWithError("Draw failed");
        benchmark::DoNotOptimize(image.data());
        benchmark::ClobberMemory();
      }
      state.counters["fps"] =
          benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
  }
  std::filesystem::remove(file);
}

void Sizes(benchmark::internal::Benchmark* b, std::int64_t height) {
  b->Args({1920, height})->Args({3840, 2 * height})->Unit(benchmark::kMillisecond);
}

void BM_LowerThird(benchmark::State& state) {
  EngineDraw(state, "lower-third", true);
}
void BM_LowerThirdWithoutEffect(benchmark::State& state) {
  EngineDraw(state, "lower-third", false);
}
void BM_TitleCard(benchmark::State& state) {
  EngineDraw(state, "title-card", true);
}
void BM_TitleCardWithoutEffect(benchmark::State& state) {
  EngineDraw(state, "title-card", false);
}
void BM_NewsTicker(benchmark::State& state) {
  EngineDraw(state, "news-ticker", true);
}
void BM_NewsTickerWithoutEffect(benchmark::State& state) {
  EngineDraw(state, "news-ticker", false);
}

BENCHMARK(BM_LowerThird)->Name("EngineDraw/LowerThird")->Apply([](auto* b) { Sizes(b, 1080); });
BENCHMARK(BM_LowerThirdWithoutEffect)
    ->Name("EngineDraw/LowerThirdWithoutEffect")
    ->Apply([](auto* b) { Sizes(b, 1080); });
BENCHMARK(BM_TitleCard)->Name("EngineDraw/TitleCard")->Apply([](auto* b) { Sizes(b, 1080); });
BENCHMARK(BM_TitleCardWithoutEffect)->Name("EngineDraw/TitleCardWithoutEffect")->Apply([](auto* b) {
  Sizes(b, 1080);
});
BENCHMARK(BM_NewsTicker)->Name("EngineDraw/NewsTicker")->Apply([](auto* b) { Sizes(b, 80); });
BENCHMARK(BM_NewsTickerWithoutEffect)
    ->Name("EngineDraw/NewsTickerWithoutEffect")
    ->Apply([](auto* b) { Sizes(b, 80); });

}  // namespace
