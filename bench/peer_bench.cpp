// Frame cost beside its peers, in one run. Each case times its contenders in turn, a batch of
// frames each, over and over, so that whatever load the machine has falls on all of them; the
// counters give milliseconds per frame (and ratios), the benchmark's own time is their sum.
//
//   Peer/<template>/<width>/<height>/<effect>
//       ours:   Draw of the example through CTrelmRegionObj with the reference engine, with the
//               erase, as a host calls it (1920 wide as in examples/, 3840 with every length
//               doubled; effect 0: the template with effect mode 0)
//       cairo:  the same scene drawn by cairo and pango (bench/cairo_peer.h)
//       memcpy: a copy of the output frame, the floor
//       ratio:  ours / cairo
//   Bands/<template>/<width>/<height>/effect:<0|1>
//       bands:  Draw of the template without its effect, as in Peer: the engine draws it a band of
//               rows at a time, each band converted while it is in the cache (as the pipeline
//               does from 8 MiB of intermediate buffer on; here at every size)
//       whole:  the same drawn as one band (recorded, then drawn whole, as without bands)
//       ratio:  bands / whole
//   IdleDraw/<width>/<height>
//       ours:   DrawRegion with the idle engine (background, grid, conversion), grid off
//       memcpy: a copy of the intermediate buffer (width x height x 8 bytes)
//   HostMappings/<extra>
//       ours:   Draw of the lower third, ours_extra the same with <extra> more mappings in the
//               process (a large host), made and removed between batches
//
// With TRELM_PEER_PICTURES=DIR the Peer cases write ours and cairo's pictures there as PNG files
// (<template>-<width>-<effect>-ours.png, ...-cairo.png), to see that the two draw the same scene.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/cairo_peer.h"
#include "bench/component_host.h"
#include "bench/example_templates.h"
#include "bench/extra_mappings.h"
#include "engine/reference_engine_registration.h"
#include "region/region.h"
#include "render/draw_region.h"
#include "render/engine/idle_engine.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 4;

double Nanoseconds(Clock::time_point from, Clock::time_point to) {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count());
}

// Milliseconds per frame of each contender, as counters.
class Contenders {
 public:
  explicit Contenders(std::vector<const char*> names)
      : m_names(std::move(names)), m_ns(m_names.size(), 0.0) {}
  // Times `frames` frames of contender i.
  template <typename Frame>
  void Time(std::size_t i, Frame&& frame) {
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < kBatch; ++k) frame();
    m_ns[i] += Nanoseconds(start, Clock::now());
    benchmark::ClobberMemory();
  }
  // The counters, and ratio = first / second.
  void Report(benchmark::State& state) const {
    const double frames = static_cast<double>(state.iterations()) * kBatch;
    for (std::size_t i = 0; i < m_names.size(); ++i) {
      state.counters[m_names[i]] = m_ns[i] / frames / 1e6;
    }
    if (m_ns.size() >= 2 && m_ns[1] > 0) state.counters["ratio"] = m_ns[0] / m_ns[1];
  }

 private:
  std::vector<const char*> m_names;
  std::vector<double> m_ns;
};

void WriteOurPicture(const std::vector<BYTE>& image, int width, int height,
                     const std::filesystem::path& file) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    // Our image is bottom row first, colour not premultiplied; cairo's is premultiplied.
    const BYTE* from = image.data() + static_cast<std::size_t>(height - 1 - y) * width * 4;
    unsigned char* to = data + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width * 4; x += 4) {
      const unsigned a = from[x + 3];
      for (int k = 0; k < 3; ++k) to[x + k] = static_cast<unsigned char>(from[x + k] * a / 255);
      to[x + 3] = static_cast<unsigned char>(a);
    }
  }
  cairo_surface_mark_dirty(surface);
  cairo_surface_write_to_png(surface, file.string().c_str());
  cairo_surface_destroy(surface);
}

void Peer(benchmark::State& state, const char* name) {
  const int width = static_cast<int>(state.range(0));
  const bool effect = state.range(2) != 0;
  const int scale = width / 1920;
  const std::string stem =
      std::string(name) + "-" + std::to_string(width) + "-" + std::to_string(state.range(2));
  const std::filesystem::path file =
      trelm::bench::WriteTemplate(trelm::bench::ScaledExample(name, scale, effect), stem);
  const trelm::engine::ReferenceEngineRegistration registration;
  if (file.empty() || FAILED(registration.result())) {
    state.SkipWithError("cannot write the template or register the engine");
    return;
  }
  {
    const trelm::ComPtr<ITrelmRegionObj> object = trelm::bench::LoadComponent(file);
    CRgnRegion region;
    trelm::bench::CairoPeer peer;
    std::string error;
    LONG w = 0, h = 0;
    if (!object || FAILED(object->GetRegionSize(&w, &h)) || w != width || h != state.range(1) ||
        FAILED(region.Load(file.u16string().c_str())) ||
        !peer.Build(region, file.string(), error)) {
      state.SkipWithError(("cannot load the template " + error).c_str());
    } else {
      std::vector<BYTE> image(static_cast<std::size_t>(w) * h * 4);
      std::vector<BYTE> copy(image.size());
      const LONG bytes = static_cast<LONG>(image.size());
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      cairo_t* cr = cairo_create(surface);
      if (const char* pictures = std::getenv("TRELM_PEER_PICTURES")) {
        object->Draw(image.data(), bytes, 1);
        peer.Draw(cr);
        cairo_surface_flush(surface);
        const std::filesystem::path dir(pictures);
        WriteOurPicture(image, w, h, dir / (stem + "-ours.png"));
        cairo_surface_write_to_png(surface, (dir / (stem + "-cairo.png")).string().c_str());
      }
      Contenders contenders({"ours", "cairo", "memcpy"});
      for (auto _ : state) {
        contenders.Time(0, [&] {
          if (object->Draw(image.data(), bytes, 1) != S_OK) state.SkipWithError("Draw failed");
        });
        contenders.Time(1, [&] {
          peer.Draw(cr);
          cairo_surface_flush(surface);
        });
        contenders.Time(2, [&] { std::memcpy(copy.data(), image.data(), image.size()); });
        benchmark::DoNotOptimize(copy.data());
      }
      contenders.Report(state);
      cairo_destroy(cr);
      cairo_surface_destroy(surface);
    }
  }
  std::filesystem::remove(file);
}

void PeerArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"", "", "effect"});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(Peer, LowerThird, "lower-third")
    ->Name("Peer/LowerThird")
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->Apply(PeerArguments);
BENCHMARK_CAPTURE(Peer, TitleCard, "title-card")
    ->Name("Peer/TitleCard")
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->Apply(PeerArguments);
BENCHMARK_CAPTURE(Peer, NewsTicker, "news-ticker")
    ->Name("Peer/NewsTicker")
    ->Args({1920, 80, 1})
    ->Args({1920, 80, 0})
    ->Args({3840, 160, 1})
    ->Args({3840, 160, 0})
    ->Apply(PeerArguments);

void Bands(benchmark::State& state, const char* name) {
  const int width = static_cast<int>(state.range(0));
  const std::filesystem::path file = trelm::bench::WriteTemplate(
      trelm::bench::ScaledExample(name, width / 1920, state.range(2) != 0),
      std::string(name) + "-bands-" + std::to_string(width) + "-" + std::to_string(state.range(2)));
  const trelm::engine::ReferenceEngineRegistration registration;
  const trelm::ComPtr<ITrelmRegionObj> object =
      file.empty() || FAILED(registration.result()) ? nullptr : trelm::bench::LoadComponent(file);
  if (!object) {
    state.SkipWithError("cannot write or load the template");
    return;
  }
  std::vector<BYTE> image(static_cast<std::size_t>(width) * state.range(1) * 4);
  const LONG bytes = static_cast<LONG>(image.size());
  // Bands of the pipeline's size, 256 KiB of intermediate rows, on canvases of every size; with
  // the effect, the pipeline's own choice (taller bands for a shadow that reaches far).
  const int rows = state.range(2) != 0 ? 0 : std::max(1, (256 << 10) / (width * 8));
  Contenders contenders({"bands", "whole"});
  for (auto _ : state) {
    for (std::size_t i = 0; i < 2; ++i) {
      SetDrawBandRows(i == 0 ? rows : 1 << 30);
      contenders.Time(i, [&] {
        if (object->Draw(image.data(), bytes, 1) != S_OK) state.SkipWithError("Draw failed");
      });
    }
  }
  SetDrawBandRows(0);
  contenders.Report(state);
  std::filesystem::remove(file);
}

BENCHMARK_CAPTURE(Bands, LowerThird, "lower-third")
    ->Name("Bands/LowerThird")
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->Apply(PeerArguments);
BENCHMARK_CAPTURE(Bands, TitleCard, "title-card")
    ->Name("Bands/TitleCard")
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 0})
    ->Apply(PeerArguments);
BENCHMARK_CAPTURE(Bands, NewsTicker, "news-ticker")
    ->Name("Bands/NewsTicker")
    ->Args({1920, 80, 0})
    ->Args({3840, 160, 0})
    ->Apply(PeerArguments);

void BM_IdleDraw(benchmark::State& state) {
  CRgnRegion region;
  region.engine.Attach(trelm::render::CreateIdleRenderEngine());
  region.width = static_cast<std::int32_t>(state.range(0));
  region.height = static_cast<std::int32_t>(state.range(1));
  region.backgroundColor = 0x00FFFFFF;
  const std::size_t pixels = static_cast<std::size_t>(region.width) * region.height;
  std::vector<BYTE> output(pixels * 4);
  std::vector<BYTE> source(pixels * 8, 1);
  std::vector<BYTE> destination(pixels * 8, 2);
  Contenders contenders({"ours", "memcpy"});
  for (auto _ : state) {
    contenders.Time(0, [&] {
      if (DrawRegion(region, output.data(), false) != S_OK) state.SkipWithError("draw failed");
    });
    contenders.Time(1, [&] { std::memcpy(destination.data(), source.data(), source.size()); });
    benchmark::DoNotOptimize(output.data());
    benchmark::DoNotOptimize(destination.data());
  }
  contenders.Report(state);
}

BENCHMARK(BM_IdleDraw)
    ->Name("IdleDraw")
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

void BM_HostMappings(benchmark::State& state) {
  const std::filesystem::path file = trelm::bench::WriteTemplate(
      trelm::bench::ScaledExample("lower-third", 1, true), "lower-third-mappings");
  const trelm::engine::ReferenceEngineRegistration registration;
  const trelm::ComPtr<ITrelmRegionObj> object = file.empty() || FAILED(registration.result())
                                                    ? trelm::ComPtr<ITrelmRegionObj>()
                                                    : trelm::bench::LoadComponent(file);
  if (!object) {
    state.SkipWithError("cannot load the lower third");
    return;
  }
  std::vector<BYTE> image(std::size_t{1920} * 1080 * 4);
  const LONG bytes = static_cast<LONG>(image.size());
  auto draw = [&] {
    if (object->Draw(image.data(), bytes, 1) != S_OK) state.SkipWithError("Draw failed");
  };
  Contenders contenders({"ours", "ours_extra"});
  for (auto _ : state) {
    contenders.Time(0, draw);
    const trelm::bench::ExtraMappings extra(static_cast<int>(state.range(0)));
    contenders.Time(1, draw);
  }
  contenders.Report(state);
  std::filesystem::remove(file);
}

BENCHMARK(BM_HostMappings)->Name("HostMappings")->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
