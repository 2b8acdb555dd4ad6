// The reference engine's own work, called as the draw pipeline calls it, without the pipeline
// around it: the fills of the title card's shapes and the blur of its glow and of the lower
// third's drop shadow, at 1920 x 1080 and 3840 x 2160 (the example scaled as in engine_bench).
//
//   EngineFill/TitleCardPlates/<w>/<h>   the two vector-list plates (one translucent, one opaque)
//   EngineFill/TitleCardShapes/<w>/<h>   every shape and vector list of the title card
//   EngineEffect/TitleCardGlow/<w>/<h>   the glow (radius 12) over the title card's shapes
//   EngineEffect/LowerThirdShadow/<w>/<h> the drop shadow (offset 5, radius 10) of the lower third
//
// The fills draw over what the previous iteration left (the cost does not depend on it); the
// effect restores the canvas from a copy between iterations, outside the timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/effect/effect_layer.h"
#include "engine/engine_data.h"
#include "engine/reference_engine.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "render/pixel_formats.h"
#include "tools/writer/region_writer.h"

namespace {

using nlohmann::json;

std::filesystem::path ExamplesDir() {
  if (const char* source = std::getenv("TRELM_SOURCE_DIR"))
    return std::filesystem::path(source) / "examples";
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "examples";
}

// The example `name` at `scale` times its size: canvas, rectangles and the effect's distances.
json Example(const std::string& name, int scale) {
  std::ifstream in(ExamplesDir() / (name + ".json"), std::ios::binary);
  json d = json::parse(in);
  if (scale == 1) return d;
  d["region"]["width"] = d["region"]["width"].get<int>() * scale;
  d["region"]["height"] = d["region"]["height"].get<int>() * scale;
  for (auto& object : d["objects"]["objects"]) {
    for (auto& v : object["rect"]) v = v.get<int>() * scale;
  }
  for (auto& style : d["engine"]["shapeStyles"]) {
    for (const char* key : {"strokeWidth", "lineThickness", "cornerRadius"}) {
      if (style.contains(key) && style[key].is_number())
        style[key] = style[key].get<double>() * scale;
    }
  }
  for (const char* key : {"shadowDx", "shadowDy", "blurRadius"}) {
    d["engine"]["effect"][key] = d["engine"]["effect"][key].get<int>() * scale;
  }
  return d;
}

// An engine that has read the example's engine data, and a canvas of its size.
class Scene {
 public:
  Scene(const std::string& name, int width) : m_description(Example(name, width / 1920)) {
    m_width = m_description["region"]["width"].get<std::int32_t>();
    m_height = m_description["region"]["height"].get<std::int32_t>();
    m_file = std::filesystem::temp_directory_path() /
             ("trelm-bench-" + name + "-" + std::to_string(width) + ".rgn");
    trelm::writer::WriteRegionFile(m_file.string(), m_description);
    m_engine.Attach(trelm::engine::CreateReferenceEngine());
    const std::u16string path(m_file.u16string());
    const trelm::Bstr bstr(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(path.data()),
                                             static_cast<UINT>(path.size())));
    m_ok = m_engine && SUCCEEDED(m_engine->SetRegionFile(bstr.get()));
    m_pixels.assign(static_cast<std::size_t>(m_width) * m_height, IntermediatePixel{});
  }
  ~Scene() { std::filesystem::remove(m_file); }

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

void EngineEffect(benchmark::State& state, const std::string& example, std::int32_t mode) {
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
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(scene.pixels().data(), original.data(), original.size() * sizeof(original[0]));
    state.ResumeTiming();
    layer.Apply(canvas, std::string(), mode, parameters, content);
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

}  // namespace
