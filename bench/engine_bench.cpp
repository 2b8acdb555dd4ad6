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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "component/trelm_region_obj.h"
#include "engine/reference_engine.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "tools/writer/region_writer.h"

namespace {

using nlohmann::json;

std::filesystem::path ExamplesDir() {
  if (const char* source = std::getenv("TRELM_SOURCE_DIR"))
    return std::filesystem::path(source) / "examples";
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "examples";
}

void ScaleInts(json& array, int scale) {
  for (auto& v : array) v = v.get<int>() * scale;
}

// The example `name` at `scale` times its size: canvas, rectangles, font sizes and the effect's
// distances (styles' lengths are in pixels too).
json Example(const std::string& name, int scale, bool effect) {
  std::ifstream in(ExamplesDir() / (name + ".json"), std::ios::binary);
  json d = json::parse(in);
  if (!effect) d["region"]["effectMode"] = 0;
  if (scale == 1) return d;
  d["region"]["width"] = d["region"]["width"].get<int>() * scale;
  d["region"]["height"] = d["region"]["height"].get<int>() * scale;
  for (auto& object : d["objects"]["objects"]) {
    ScaleInts(object["rect"], scale);
    if (!object.contains("pages")) continue;
    for (auto& page : object["pages"]) {
      for (auto& paragraph : page["paragraphs"]) {
        paragraph["value3202"] = paragraph["value3202"].get<int>() * scale;
      }
    }
  }
  json& engine = d["engine"];
  for (auto& style : engine["shapeStyles"]) {
    for (const char* key : {"strokeWidth", "lineThickness"}) {
      if (style.contains(key)) style[key] = style[key].get<double>() * scale;
    }
    if (style.contains("cornerRadius") && style["cornerRadius"].is_number())
      style["cornerRadius"] = style["cornerRadius"].get<double>() * scale;
  }
  for (const char* key : {"shadowDx", "shadowDy", "blurRadius"}) {
    engine["effect"][key] = engine["effect"][key].get<int>() * scale;
  }
  return d;
}

void EngineDraw(benchmark::State& state, const std::string& name, bool effect) {
  const int width = static_cast<int>(state.range(0));
  const int scale = width / 1920;
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("trelm-bench-draw-" + name + "-" + std::to_string(width) + ".rgn");
  try {
    trelm::writer::WriteRegionFile(file.string(), Example(name, scale, effect));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }

  IClassFactory* factory = trelm::engine::CreateReferenceEngineFactory();
  DWORD cookie = 0;
  const HRESULT registered = trelm::com::RegisterClassObject(CLSID_RenderEngine, factory, &cookie);
  factory->Release();
  if (FAILED(registered)) {
    state.SkipWithError("cannot register the reference engine");
    return;
  }
  {
    trelm::ComPtr<ITrelmRegionObj> object;
    CTrelmRegionObj::CreatorClass::CreateInstance(
        nullptr, IID_ITrelmRegionObj, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
    const std::u16string path(file.u16string());
    const trelm::Bstr bstrPath(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(path.data()),
                                                 static_cast<UINT>(path.size())));
    LONG w = 0, h = 0;
    if (!object || FAILED(object->LoadRegion(bstrPath.get())) ||
        FAILED(object->GetRegionSize(&w, &h)) || w != width || h != state.range(1)) {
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
  trelm::com::RevokeClassObject(cookie);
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
