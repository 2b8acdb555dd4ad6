// The draw pipeline: a whole DrawRegion with an idle engine next to a memcpy of its
// intermediate buffer and the straightforward reference, each row kernel on its own, and the
// element walk.
//
//   DrawRegion/<width>/<height>/<grid>   the whole draw, idle engine, white background
//   Memcpy/<width>/<height>              memcpy of width x height x 8 bytes (buffers warm)
//   Reference/<width>/<height>/<grid>    bench/reference_draw.cpp
//   BlendRow/<variant>/<pixels>, Convert/<variant>/<pixels>
//   DrawElements/<objects>               the element walk of a region, idle engine
//   DrawElementsGrowth/<small>/<large>   the walks of both sizes in turn, and the growth of the
//                                        time per object from one to the other
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/reference_draw.h"
#include "region/region.h"
#include "render/background_fill.h"
#include "render/convert_output.h"
#include "render/cpu_id.h"
#include "render/draw_elements.h"
#include "render/draw_region.h"
#include "render/engine/idle_engine.h"
#include "render/row_blend.h"

namespace {

void SetPixelRate(benchmark::State& state, double pixels) {
  state.counters["MP/s"] = benchmark::Counter(
      pixels * static_cast<double>(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_DrawRegion(benchmark::State& state) {
  CRgnRegion region;
  region.engine.Attach(trelm::render::CreateIdleRenderEngine());
  region.width = static_cast<std::int32_t>(state.range(0));
  region.height = static_cast<std::int32_t>(state.range(1));
  region.backgroundColor = 0x00FFFFFF;
  const bool grid = state.range(2) != 0;
  std::vector<BYTE> output(static_cast<std::size_t>(region.width) * region.height * 4);
  for (auto _ : state) {
    if (DrawRegion(region, output.data(), grid) != S_OK) state.SkipWithError("draw failed");
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, static_cast<double>(region.width) * region.height);
}

void BM_Memcpy(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * state.range(1) * 8;
  std::vector<BYTE> source(bytes, 1);
  std::vector<BYTE> destination(bytes, 2);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), bytes);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, static_cast<double>(state.range(0)) * state.range(1));
}

void BM_Reference(benchmark::State& state) {
  const auto width = static_cast<std::int32_t>(state.range(0));
  const auto height = static_cast<std::int32_t>(state.range(1));
  std::vector<std::uint8_t> output(static_cast<std::size_t>(width) * height * 4);
  for (auto _ : state) {
    trelm::bench::ReferenceDraw(width, height, 0x00FFFFFF, state.range(2) != 0, output.data());
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, static_cast<double>(width) * height);
}

void CanvasArguments(benchmark::internal::Benchmark* b) {
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    b->Args({w, h, 0});
    b->Args({w, h, 1});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_DrawRegion)->Name("DrawRegion")->Apply(CanvasArguments);
BENCHMARK(BM_Reference)->Name("Reference")->Apply(CanvasArguments);
BENCHMARK(BM_Memcpy)
    ->Name("Memcpy")
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

// Row kernels on one row of the widest canvas, warm in the cache; the destination is reset from
// a copy each time so every blend sees the same pixels.
void BlendRowBench(benchmark::State& state, BlendRowFunction blend) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  std::mt19937 random(1);
  std::vector<IntermediatePixel> original(count);
  for (auto& p : original) {
    const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
    p = {static_cast<std::uint16_t>(random() % (a + 1u)), 0, 0, a};
  }
  std::vector<IntermediatePixel> row = original;
  std::vector<SourcePixel> source(count, BackgroundPixel(0x00FFFFFF));
  for (auto _ : state) {
    std::memcpy(row.data(), original.data(), count * sizeof(IntermediatePixel));
    blend(row.data(), source.data(), count);
    benchmark::DoNotOptimize(row.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, count);
}

void ConvertBench(benchmark::State& state, ConvertRowFunction convert) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  std::mt19937 random(2);
  std::vector<IntermediatePixel> row(count);
  for (auto& p : row) {
    const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
    p = {static_cast<std::uint16_t>(random() % (a + 1u)),
         static_cast<std::uint16_t>(random() % (a + 1u)),
         static_cast<std::uint16_t>(random() % (a + 1u)), a};
  }
  std::vector<OutputPixel> out(count);
  for (auto _ : state) {
    convert(row.data(), out.data(), count);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  SetPixelRate(state, count);
}

// Registered at start-up for the variants this processor runs; nothing else happens before main.
const bool g_kernelBenchmarks = [] {
  using namespace trelm::render;
  const int cpu = InitCpuFlags();
  struct Blend {
    const char* name;
    BlendRowFunction function;
    int feature;
  };
  const Blend blends[] = {
      {"Plain_C", BlendRowUnderPlain_C, 0},
      {"Packed_C", BlendRowUnderPacked_C, 0},
#if defined(HAS_BLENDROWUNDERPACKED_MMX)
      {"Packed_Any_MMX", BlendRowUnderPacked_Any_MMX, kCpuHasMMX},
#endif
#if defined(HAS_BLENDROWUNDERPACKED_SSE2)
      {"Packed_Any_SSE2", BlendRowUnderPacked_Any_SSE2, kCpuHasSSE2},
#endif
#if defined(HAS_BLENDROWUNDERPACKED_AVX2)
      {"Packed_Any_AVX2", BlendRowUnderPacked_Any_AVX2, kCpuHasAVX2},
#endif
  };
  for (const Blend& b : blends) {
    if (b.feature && !(cpu & b.feature)) continue;
    benchmark::RegisterBenchmark((std::string("BlendRow/") + b.name).c_str(), BlendRowBench,
                                 b.function)
        ->Arg(3840);
  }
  struct Convert {
    const char* name;
    ConvertRowFunction function;
    int feature;
  };
  const Convert converts[] = {
      {"C", ConvertRowToOutput_C, 0},
#if defined(HAS_CONVERTROWTOOUTPUT_SSE2)
      {"Any_SSE2", ConvertRowToOutput_Any_SSE2, kCpuHasSSE2},
#endif
#if defined(HAS_CONVERTROWTOOUTPUT_AVX2)
      {"Any_AVX2", ConvertRowToOutput_Any_AVX2, kCpuHasAVX2},
#endif
  };
  for (const Convert& c : converts) {
    if (c.feature && !(cpu & c.feature)) continue;
    benchmark::RegisterBenchmark((std::string("Convert/") + c.name).c_str(), ConvertBench,
                                 c.function)
        ->Arg(3840);
  }
  return true;
}();

// Fills `region` with `count` shown objects, each named by one reference group: a third text
// boxes of one page, a third shapes, a third vector lists, drawn by the idle engine.
void AddElements(CRgnRegion& region, std::int32_t count) {
  region.engine.Attach(trelm::render::CreateIdleRenderEngine());
  region.objects.reserve(count);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t type = i % 3 == 0 ? kRgnTextBox : (i % 3 == 1 ? kRgnRect : kRgnVectorList);
    CRgnObject object(&region, type);
    object.id = i + 1;
    object.flags = 1;
    object.drawId = i;
    object.rect = {0, 0, 10, 10};
    if (type == kRgnTextBox) {
      CRgnPage page;
      page.text = u"text of a page";
      CRgnParagraph paragraph;
      paragraph.value3202 = 1;
      paragraph.value3203 = 1;
      page.paragraphs.push_back(paragraph);
      object.pages.push_back(page);
    }
    region.objects.push_back(object);
    CRgnGroup group(&region);
    group.objectId = i + 1;
    region.groups.push_back(group);
  }
}

// The walk of every group of `region` into a small canvas, so that the walk dominates.
void WalkElements(const CRgnRegion& region, std::vector<BYTE>& buffer) {
  const RECT r = {0, 0, 16, 16};
  for (const CRgnGroup& group : region.groups) DrawGroup(group, buffer.data(), r);
  benchmark::ClobberMemory();
}

void BM_DrawElements(benchmark::State& state) {
  CRgnRegion region;
  const auto count = static_cast<std::int32_t>(state.range(0));
  AddElements(region, count);
  std::vector<BYTE> buffer(16 * 16 * 8);
  for (auto _ : state) WalkElements(region, buffer);
  state.SetItemsProcessed(state.iterations() * count);
}

// Whether the walk stays linear: per iteration, the walk of a region of `large` objects and, in
// turn with it, large / small walks of one of `small` objects (the same number of objects), each
// after one walk of its own that is not timed, so that each is timed warm, as a host that draws
// a region frame after frame sees it. Counters: milliseconds per object count (small_ms: all the
// small walks of an iteration, large_ms: the large walk), and growth, the median over the
// iterations of large_ms / small_ms (1: the same time per object). Load that comes and goes
// falls on both walks of an iteration, and the median sets aside the iterations it hit.
void BM_DrawElementsGrowth(benchmark::State& state) {
  const auto small = static_cast<std::int32_t>(state.range(0));
  const auto large = static_cast<std::int32_t>(state.range(1));
  const std::int32_t walks = large / small;
  CRgnRegion smallRegion;
  CRgnRegion largeRegion;
  AddElements(smallRegion, small);
  AddElements(largeRegion, large);
  std::vector<BYTE> buffer(16 * 16 * 8);
  using Clock = std::chrono::steady_clock;
  std::vector<double> growth;
  double smallSeconds = 0;
  double largeSeconds = 0;
  for (auto _ : state) {
    WalkElements(smallRegion, buffer);
    const Clock::time_point smallStart = Clock::now();
    for (std::int32_t i = 0; i < walks; ++i) WalkElements(smallRegion, buffer);
    const Clock::time_point smallEnd = Clock::now();
    WalkElements(largeRegion, buffer);
    const Clock::time_point largeStart = Clock::now();
    WalkElements(largeRegion, buffer);
    const Clock::time_point largeEnd = Clock::now();
    const double s = std::chrono::duration<double>(smallEnd - smallStart).count();
    const double l = std::chrono::duration<double>(largeEnd - largeStart).count();
    smallSeconds += s;
    largeSeconds += l;
    growth.push_back(l / s);
  }
  std::sort(growth.begin(), growth.end());
  const std::size_t n = growth.size();
  const double iterations = static_cast<double>(state.iterations());
  state.counters["small_ms"] = smallSeconds / iterations * 1e3;
  state.counters["large_ms"] = largeSeconds / iterations * 1e3;
  if (n > 0) state.counters["growth"] = (growth[(n - 1) / 2] + growth[n / 2]) / 2;
}

BENCHMARK(BM_DrawElements)->Name("DrawElements")->Arg(1000)->Arg(10000)->Arg(100000);
// At least a second of rounds for each figure.
BENCHMARK(BM_DrawElementsGrowth)
    ->Name("DrawElementsGrowth")
    ->Args({10000, 100000})
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
