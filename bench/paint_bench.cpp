// Gradient and image fills against solid fills of the same shapes, called as the draw pipeline
// calls the engine, in a 1920 x 1080 canvas.
//
//   PaintFill/<paint>/<shape>   one fill; paint: Solid, Across (a linear gradient along x),
//                               Down (along y), Diagonal (corner to corner), Reflected (a
//                               diagonal reflected beyond its middle), Radial (with a focus),
//                               Centred (radial without a focus), Repeated (radial repeated
//                               beyond its circle), opaque, and the same translucent
//                               (...Translucent); shape: Plate (a 1600 x 200 rounded
//                               rectangle), Circle (400 x 400), Screen (1920 x 1080)
//   PaintMoving/<paint>/<shape> the same, the shape one pixel further right and down at each
//                               fill, sixteen places in turn, each fill a frame of its own (a
//                               shape that moves every frame)
//   PaintFill/TwentyPlates      a frame of twenty 800 x 40 plates, each with a linear gradient of
//                               its own along x, drawn again (the rows each gradient copies from
//                               kept from the frame before)
//   ImageFill/Circle400         a 400 x 400 circle filled with a photo (1600 x 1600 JPEG) once it
//                               is decoded and resampled: the per-frame cost
//   ImageFill/NewPhoto          each iteration names another photo: the frame after a host
//                               changed the photo's text (one read, decode and resampling)
//   ImageFill/Logo40            a 40 x 40 rectangle filled with an image of a fixed name, once
//                               decoded and resampled: where the fill's set-up (its file's name,
//                               its placement) weighs most
//   ImageFill/LowerThirdPhoto   Draw of examples/lower-third-photo.json through the component, as
//                               a host draws frame after frame: its gradient plates, texts,
//                               headshot (an 800 x 800 PNG named by the text box photo) and logo
//                               (a 320 x 320 PNG), with the drop shadow
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/component_host.h"
#include "bench/example_templates.h"
#include "engine/reference_engine.h"
#include "engine/reference_engine_registration.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "render/pixel_formats.h"
#include "tests/engine/image_encoding.h"
#include "tools/writer/compound_file_writer.h"
#include "tools/writer/engine_json.h"
#include "tools/writer/region_writer.h"

namespace {

using nlohmann::json;

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr int kPhotos = 8;   // photos NewPhoto cycles through
constexpr int kPlates = 20;  // plates of TwentyPlates

// drawIds 1 to 16: the paints of PaintFill, opaque then translucent; 20: the photo; 21: the
// first photo by its file's name.
const char kStyles[] = R"({
  "shapeStyles": [
    {"drawId": 1, "fill": "0xFF0E1A33", "cornerRadius": 24},
    {"drawId": 2, "fill": "0xC00E1A33", "cornerRadius": 24},
    {"drawId": 3, "cornerRadius": 24, "fillGradient": {"from": [0, 0], "to": [1, 0],
     "stops": [[0, "0xFF0E1A33"], [0.6, "0xFF1F4E8C"], [1, "0xFF6FA8DC"]]}},
    {"drawId": 4, "cornerRadius": 24, "fillGradient": {"from": [0, 0], "to": [1, 0],
     "stops": [[0, "0xFF0E1A33"], [0.6, "0xA01F4E8C"], [1, "0x006FA8DC"]]}},
    {"drawId": 5, "cornerRadius": 24, "fillGradient": {"from": [0, 0], "to": [0, 1],
     "stops": [[0, "0xFF0E1A33"], [0.6, "0xFF1F4E8C"], [1, "0xFF6FA8DC"]]}},
    {"drawId": 6, "cornerRadius": 24, "fillGradient": {"from": [0, 0], "to": [0, 1],
     "stops": [[0, "0xFF0E1A33"], [0.6, "0xA01F4E8C"], [1, "0x006FA8DC"]]}},
    {"drawId": 7, "cornerRadius": 24, "fillGradient": {"from": [0, 0], "to": [1, 1],
     "stops": [[0, "0xFF0E1A33"], [0.6, "0xFF1F4E8C"], [1, "0xFF6FA8DC"]]}},
    {"drawId": 8, "cornerRadius": 24, "fillGradient": {"from": [0, 0], "to": [1, 1],
     "stops": [[0, "0xFF0E1A33"], [0.6, "0xA01F4E8C"], [1, "0x006FA8DC"]]}},
    {"drawId": 9, "cornerRadius": 24, "fillGradient": {"type": "radial", "focus": [0.3, 0.3],
     "stops": [[0, "0xFFFFFFFF"], [1, "0xFF0E1A33"]]}},
    {"drawId": 10, "cornerRadius": 24, "fillGradient": {"type": "radial", "focus": [0.3, 0.3],
     "stops": [[0, "0xFFFFFFFF"], [1, "0x000E1A33"]]}},
    {"drawId": 11, "cornerRadius": 24, "fillGradient": {"from": [0, 0], "to": [0.5, 0.5],
     "spread": "reflect", "stops": [[0, "0xFF0E1A33"], [0.6, "0xFF1F4E8C"], [1, "0xFF6FA8DC"]]}},
    {"drawId": 12, "cornerRadius": 24, "fillGradient": {"from": [0, 0], "to": [0.5, 0.5],
     "spread": "reflect", "stops": [[0, "0xFF0E1A33"], [0.6, "0xA01F4E8C"], [1, "0x006FA8DC"]]}},
    {"drawId": 13, "cornerRadius": 24, "fillGradient": {"type": "radial",
     "stops": [[0, "0xFFFFFFFF"], [1, "0xFF0E1A33"]]}},
    {"drawId": 14, "cornerRadius": 24, "fillGradient": {"type": "radial",
     "stops": [[0, "0xFFFFFFFF"], [1, "0x000E1A33"]]}},
    {"drawId": 15, "cornerRadius": 24, "fillGradient": {"type": "radial", "radius": 0.2,
     "spread": "repeat", "stops": [[0, "0xFFFFFFFF"], [1, "0xFF0E1A33"]]}},
    {"drawId": 16, "cornerRadius": 24, "fillGradient": {"type": "radial", "radius": 0.2,
     "spread": "repeat", "stops": [[0, "0xFFFFFFFF"], [1, "0x000E1A33"]]}},
    {"drawId": 20, "fill": "0xFF808080", "image": {"textStyle": 9, "fit": "cover"}},
    {"drawId": 21, "fill": "0xFF808080", "image": {"file": "photo-0.jpg", "fit": "contain"}}
  ]
})";

// A folder of this process's own under the temporary directory: another run of the benchmarks at
// the same time neither reads nor removes its files.
std::filesystem::path BenchDir(const char* what) {
  return std::filesystem::temp_directory_path() /
         ("trelm-paint-bench-" + std::to_string(::getpid()) + "-" + what);
}

struct ShapeCase {
  LONG type;
  RECT rect;
};
const ShapeCase kShapes[] = {
    {3, {160, 800, 1760, 1000}},   // Plate
    {7, {760, 340, 1160, 740}},    // Circle
    {2, {0, 0, kWidth, kHeight}},  // Screen
};

class PaintScene {
 public:
  explicit PaintScene(bool photos) {
    m_dir = BenchDir("scene");
    std::filesystem::create_directories(m_dir);
    trelm::writer::CompoundFileWriter file;
    json styles = json::parse(kStyles);
    // drawIds 30 to 49: the plates of TwentyPlates, each with a gradient of its own.
    for (int i = 0; i < kPlates; ++i) {
      char from[16];
      std::snprintf(from, sizeof from, "0xFF%02X1A33", 8 * i);
      styles["shapeStyles"].push_back(
          {{"drawId", 30 + i},
           {"fillGradient",
            {{"from", {0, 0}}, {"to", {1, 0}}, {"stops", {{0, from}, {1, "0x400E1A33"}}}}}});
    }
    file.AddStream(std::string_view("Engine Storage/Engine Stream"),
                   trelm::writer::PackEngine(styles, "engine"));
    const std::filesystem::path region = m_dir / "paint.rgn";
    file.WriteFile(region.string());
    // Photos of 1600 x 1600, each another picture.
    for (int i = 0; photos && i < kPhotos; ++i) {
      std::vector<std::uint32_t> pixels = trelm::enginetest::TestPicture(1600, 1600, false);
      for (std::uint32_t& p : pixels) p ^= static_cast<std::uint32_t>(i) * 0x00102030u;
      const auto bytes = trelm::enginetest::EncodeJpeg(1600, 1600, pixels, {90});
      std::FILE* out =
          std::fopen((m_dir / ("photo-" + std::to_string(i) + ".jpg")).string().c_str(), "wb");
      if (!out) return;
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
    m_engine.Attach(trelm::engine::CreateReferenceEngine());
    const std::u16string path = region.u16string();
    const trelm::Bstr bstr(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(path.data()),
                                             static_cast<UINT>(path.size())));
    m_ok = m_engine && SUCCEEDED(m_engine->SetRegionFile(bstr.get()));
    m_pixels.assign(static_cast<std::size_t>(kWidth) * kHeight, IntermediatePixel{});
  }
  ~PaintScene() {
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
  }

  bool ok() const { return m_ok; }

  // `shape` moved by `offset` pixels right and down.
  HRESULT Shape(const ShapeCase& shape, LONG drawId, LONG offset = 0) {
    RECT draw{0, 0, kWidth, kHeight};
    RECT rect{shape.rect.left + offset, shape.rect.top + offset, shape.rect.right + offset,
              shape.rect.bottom + offset};
    return m_engine->RenderShape(shape.type, &draw, &rect, &draw, drawId,
                                 reinterpret_cast<BYTE*>(m_pixels.data()),
                                 static_cast<LONG>(m_pixels.size()));
  }

  // The effect layer, which ends the engine's draw.
  void EndFrame() {
    RECT draw{0, 0, kWidth, kHeight};
    trelm::Bstr none(SysAllocString(OLESTR("")));
    m_engine->RenderEffectLayer(&draw, reinterpret_cast<BYTE*>(m_pixels.data()),
                                static_cast<LONG>(m_pixels.size() * sizeof(IntermediatePixel)),
                                none.get(), 0);
  }

  // The photo's text box (style 9, invisible), then the photo circle, then the end of the draw.
  HRESULT PhotoFrame(int photo) {
    const std::string name = "photo-" + std::to_string(photo) + ".jpg";
    const std::u16string wide(name.begin(), name.end());
    trelm::Bstr text(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                                       static_cast<UINT>(wide.size())));
    RECT draw{0, 0, kWidth, kHeight};
    RECT box{0, 0, 400, 40};
    BYTE* buffer = reinterpret_cast<BYTE*>(m_pixels.data());
    const LONG bytes = static_cast<LONG>(m_pixels.size() * sizeof(IntermediatePixel));
    m_engine->SetTextWidth(400);
    m_engine->SetTextValue3204(0);
    m_engine->SetTextValue3205(9);
    m_engine->SetTextValue3206(0);
    m_engine->SetText(text.get(), 20, 0x00FFFFFF);
    m_engine->RenderText(&draw, &box, &draw, buffer, bytes);
    m_engine->EndText();
    const HRESULT hr = Shape(kShapes[1], 20);
    EndFrame();
    return hr;
  }

  std::vector<IntermediatePixel>& pixels() { return m_pixels; }

 private:
  std::filesystem::path m_dir;
  trelm::ComPtr<IRenderEngine> m_engine;
  bool m_ok = false;
  std::vector<IntermediatePixel> m_pixels;
};

void PaintFill(benchmark::State& state, LONG drawId, const ShapeCase& shape, bool moving) {
  PaintScene scene(false);
  if (!scene.ok()) {
    state.SkipWithError("cannot set up the engine");
    return;
  }
  LONG offset = 0;
  for (auto _ : state) {
    if (FAILED(scene.Shape(shape, drawId, offset))) state.SkipWithError("the fill failed");
    if (moving) {
      // Each fill is a frame of its own, as the shape moves from one to the next.
      scene.EndFrame();
      offset = (offset + 1) % 16;
    }
    benchmark::DoNotOptimize(scene.pixels().data());
    benchmark::ClobberMemory();
  }
}

void ImageFillCircle(benchmark::State& state) {
  PaintScene scene(true);
  if (!scene.ok() || FAILED(scene.PhotoFrame(0))) {
    state.SkipWithError("cannot set up the engine");
    return;
  }
  for (auto _ : state) {
    scene.PhotoFrame(0);
    benchmark::DoNotOptimize(scene.pixels().data());
    benchmark::ClobberMemory();
  }
}

void ImageFillLogo(benchmark::State& state) {
  PaintScene scene(true);
  const ShapeCase logo{2, {1700, 60, 1740, 100}};
  if (!scene.ok() || FAILED(scene.Shape(logo, 21))) {
    state.SkipWithError("cannot set up the engine");
    return;
  }
  scene.EndFrame();
  for (auto _ : state) {
    scene.Shape(logo, 21);
    scene.EndFrame();
    benchmark::DoNotOptimize(scene.pixels().data());
    benchmark::ClobberMemory();
  }
}

void TwentyPlates(benchmark::State& state) {
  PaintScene scene(false);
  if (!scene.ok()) {
    state.SkipWithError("cannot set up the engine");
    return;
  }
  auto frame = [&] {
    for (int i = 0; i < kPlates; ++i) {
      const ShapeCase plate{2, {100, 40 + 50 * i, 900, 80 + 50 * i}};
      if (FAILED(scene.Shape(plate, 30 + i))) state.SkipWithError("the fill failed");
    }
    scene.EndFrame();
  };
  frame();
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(scene.pixels().data());
    benchmark::ClobberMemory();
  }
}

void ImageFillNewPhoto(benchmark::State& state) {
  PaintScene scene(true);
  if (!scene.ok()) {
    state.SkipWithError("cannot set up the engine");
    return;
  }
  int photo = 0;
  for (auto _ : state) {
    // With eight photos in turn each one has left the cache when it comes round again.
    scene.PhotoFrame(photo);
    photo = (photo + 1) % kPhotos;
    benchmark::DoNotOptimize(scene.pixels().data());
    benchmark::ClobberMemory();
  }
}

void ImageFillLowerThirdPhoto(benchmark::State& state) {
  const std::filesystem::path dir = BenchDir("lower-third-photo");
  std::filesystem::create_directories(dir);
  auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    std::FILE* out = std::fopen((dir / name).string().c_str(), "wb");
    if (!out) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
  };
  using trelm::enginetest::EncodePng;
  using trelm::enginetest::PngKind;
  using trelm::enginetest::TestPicture;
  const std::filesystem::path file = dir / "lower-third-photo.rgn";
  bool ok =
      write("guest-a.png", EncodePng(800, 800, TestPicture(800, 800, false), PngKind::Rgba8)) &&
      write("logo.png", EncodePng(320, 320, TestPicture(320, 320, true), PngKind::Rgba8));
  try {
    trelm::writer::WriteRegionFile(file.string(),
                                   trelm::bench::ScaledExample("lower-third-photo", 1, true));
  } catch (const std::exception&) {
    ok = false;
  }
  const trelm::engine::ReferenceEngineRegistration registration;
  const trelm::ComPtr<ITrelmRegionObj> object = !ok || FAILED(registration.result())
                                                    ? trelm::ComPtr<ITrelmRegionObj>()
                                                    : trelm::bench::LoadComponent(file);
  std::vector<BYTE> image(std::size_t{kWidth} * kHeight * 4);
  const LONG bytes = static_cast<LONG>(image.size());
  if (!object || object->Draw(image.data(), bytes, 1) != S_OK) {
    state.SkipWithError("cannot write, load or draw the lower third with a photo");
  } else {
    for (auto _ : state) {
      if (object->Draw(image.data(), bytes, 1) != S_OK) state.SkipWithError("Draw failed");
      benchmark::DoNotOptimize(image.data());
      benchmark::ClobberMemory();
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// PaintFill/<paint><opacity>/<shape>: paint p drawn with drawId 2 p + 1, translucent 2 p + 2.
[[maybe_unused]] const bool kPaintFills = [] {
  const char* paints[] = {"Solid",  "Across",    "Down",    "Diagonal",
                          "Radial", "Reflected", "Centred", "Repeated"};
  const char* shapes[] = {"Plate", "Circle", "Screen"};
  for (const bool moving : {false, true}) {
    for (int shape = 0; shape < 3; ++shape) {
      for (int paint = 0; paint < 8; ++paint) {
        for (int translucent = 0; translucent < 2; ++translucent) {
          const std::string name = std::string(moving ? "PaintMoving/" : "PaintFill/") +
                                   paints[paint] + (translucent ? "Translucent/" : "/") +
                                   shapes[shape];
          const LONG drawId = 2 * paint + 1 + translucent;
          benchmark::RegisterBenchmark(name.c_str(), [drawId, shape,
                                                      moving](benchmark::State& state) {
            PaintFill(state, drawId, kShapes[shape], moving);
          })->Unit(benchmark::kMicrosecond);
        }
      }
    }
  }
  return true;
}();
BENCHMARK(ImageFillCircle)->Name("ImageFill/Circle400")->Unit(benchmark::kMicrosecond);
BENCHMARK(TwentyPlates)->Name("PaintFill/TwentyPlates")->Unit(benchmark::kMicrosecond);
BENCHMARK(ImageFillLogo)->Name("ImageFill/Logo40")->Unit(benchmark::kMicrosecond);
BENCHMARK(ImageFillNewPhoto)->Name("ImageFill/NewPhoto")->Unit(benchmark::kMillisecond);
BENCHMARK(ImageFillLowerThirdPhoto)
    ->Name("ImageFill/LowerThirdPhoto")
    ->Unit(benchmark::kMicrosecond);

}  // namespace
