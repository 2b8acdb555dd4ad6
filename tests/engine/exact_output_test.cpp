// The engine's output bytes for random scenes: shapes of every kind with outlines and corner
// radii, vector lists under both fill rules, clip rectangles, then the drop shadow or glow, then
// text-like coverage spans, on canvases from one pixel to odd widths and heights. Each scene's
// bytes are hashed and held to the value recorded when the scene was added, so any change to what
// the rasteriser, the compositing or the blur produce shows here, with the scene that changed.
//
// After a deliberate change to the output, set TRELM_PRINT_SCENE_HASHES=1 to print the new table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/raster/canvas.h"
#include "platform/bstr.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/engine_kernels.h"
#include "tests/engine/random_scene.h"
#include "tests/support/temp_files.h"

namespace trelm::enginetest {
namespace {

// FNV-1a over the canvas bytes (little-endian channels on every platform we build for).
std::uint64_t HashCanvas(const GuardedCanvas& canvas) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (std::int32_t y = 0; y < canvas.height(); ++y) {
    for (std::int32_t x = 0; x < canvas.width(); ++x) {
      const IntermediatePixel& p = canvas.At(x, y);
      for (const std::uint16_t channel : {p.c0, p.c1, p.c2, p.alpha}) {
        for (const std::uint8_t byte :
             {static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(channel >> 8)}) {
          hash = (hash ^ byte) * 0x100000001B3ull;
        }
      }
    }
  }
  return hash;
}

struct SceneHashes {
  std::uint64_t drawn;     // after the shapes and vector lists
  std::uint64_t effect;    // after the effect layer
  std::uint64_t searched;  // after a second effect layer that has to find the content itself
  std::uint64_t spans;     // after coverage spans composited straight onto the canvas
};

SceneHashes DrawScene(std::uint32_t seed, std::int32_t width, std::int32_t height,
                      const testsupport::TempDir& dir) {
  Dice dice(seed);
  auto engine = RandomSceneEngine(dice, seed, dir);
  GuardedCanvas canvas(width, height);
  DrawRandomElements(dice, engine.Get(), canvas);
  SceneHashes hashes{};
  hashes.drawn = HashCanvas(canvas);
  Bstr noImage(SysAllocString(OLESTR("")));
  const LONG mode = RandomEffectMode(dice);
  EXPECT_EQ(engine->RenderEffectLayer(canvas.Draw(), canvas.Buffer(), canvas.ByteCount(),
                                      noImage.get(), mode),
            S_OK);
  hashes.effect = HashCanvas(canvas);
  EXPECT_EQ(engine->RenderEffectLayer(canvas.Draw(), canvas.Buffer(), canvas.ByteCount(),
                                      noImage.get(), mode),
            S_OK);
  hashes.searched = HashCanvas(canvas);
  // Coverage spans as the text renderer composites glyph rows, and at the rasteriser's scale
  // (after the effects: they are drawn behind the engine's back, outside what it tracks).
  for (int i = 0; i < 30; ++i) {
    engine::Canvas target{canvas.Pixels(), width, height};
    if (dice.OneIn(3)) {
      const RECT clip = RandomRect(dice, width, height);
      target.clipLeft = clip.left;
      target.clipTop = clip.top;
      target.clipRight = clip.right;
      target.clipBottom = clip.bottom;
    }
    const std::int32_t count = dice.In(1, width + 12);
    const std::int32_t x = dice.In(-8, width);
    const std::int32_t y = dice.In(-1, height);
    const engine::Paint paint = engine::PaintFromArgb(dice.Colour());
    if (dice.OneIn(2)) {
      std::vector<std::uint8_t> coverage(static_cast<std::size_t>(count));
      for (auto& c : coverage) c = dice.OneIn(3) ? 255 : static_cast<std::uint8_t>(dice.Bits());
      engine::CompositeSpan(target, x, y, coverage.data(), count, paint);
    } else {
      std::vector<std::uint16_t> coverage(static_cast<std::size_t>(count));
      for (auto& c : coverage) {
        c = dice.OneIn(3) ? engine::kFullCoverage
                          : static_cast<std::uint16_t>(dice.Bits() & 0x7FFF);
      }
      engine::CompositeSpanFine(target, x, y, coverage.data(), count, paint);
    }
  }
  hashes.spans = HashCanvas(canvas);
  EXPECT_TRUE(canvas.GuardsIntact()) << seed;
  EXPECT_TRUE(canvas.Premultiplied()) << seed;
  return hashes;
}

struct Scene {
  std::uint32_t seed;
  std::int32_t width;
  std::int32_t height;
  SceneHashes expected;
};

// The same table on every platform: the 32-bit build computes the engine's floating point with
// SSE2 as the 64-bit one does (engine/CMakeLists.txt).
// clang-format off
const Scene kScenes[] = {
#include "tests/engine/exact_output_scenes.inc"
};
// clang-format on

// Under each choice of kernels the processor runs, the same bytes.
TEST(ExactOutput, RandomScenesKeepTheirBytes) {
  testsupport::TempDir dir;
  if (std::getenv("TRELM_PRINT_SCENE_HASHES")) {
    for (const Scene& scene : kScenes) {
      const SceneHashes actual = DrawScene(scene.seed, scene.width, scene.height, dir);
      std::printf("{%u, %d, %d, {0x%016llXull, 0x%016llXull, 0x%016llXull, 0x%016llXull}},\n",
                  scene.seed, scene.width, scene.height,
                  static_cast<unsigned long long>(actual.drawn),
                  static_cast<unsigned long long>(actual.effect),
                  static_cast<unsigned long long>(actual.searched),
                  static_cast<unsigned long long>(actual.spans));
    }
    return;
  }
  for (const auto& [kernels, mask] : EngineFeatureMasks()) {
    ScopedEngineKernels scoped(mask);
    for (const Scene& scene : kScenes) {
      SCOPED_TRACE(::testing::Message() << kernels << " kernels, seed " << scene.seed << ", "
                                        << scene.width << " x " << scene.height);
      const SceneHashes actual = DrawScene(scene.seed, scene.width, scene.height, dir);
      EXPECT_EQ(actual.drawn, scene.expected.drawn);
      EXPECT_EQ(actual.effect, scene.expected.effect);
      EXPECT_EQ(actual.searched, scene.expected.searched);
      EXPECT_EQ(actual.spans, scene.expected.spans);
    }
  }
}

}  // namespace
}  // namespace trelm::enginetest
