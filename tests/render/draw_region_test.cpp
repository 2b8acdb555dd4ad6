// DrawRegion: the whole pipeline against the sequential steps, its figures, the effect layer's
// arguments, and the canvases it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "render/background_fill.h"
#include "render/convert_output.h"
#include "render/draw_region.h"
#include "render/effect_mode.h"
#include "render/fill_grid.h"
#include "tests/render/kernel_variants.h"
#include "tests/render/region_fixture.h"

namespace {

using trelm::rendertest::RegionFixture;
using trelm::testsupport::EngineCall;
using trelm::testsupport::EngineMethod;

constexpr BYTE kSentinel = 0xA5;

TEST(EffectMode, Numbers) {
  struct Case {
    std::uint32_t effectMode;
    LONG mode;
  };
  const Case cases[] = {
      {0x41000000, 21}, {0x54000000, 84}, {0x05FFFFFF, 64}, {0x60000000, 0},  {0xF3000000, 48},
      {0x00000000, 0},  {0x10000000, 1},  {0x20000000, 2},  {0x30000000, 3},  {0x40000000, 5},
      {0x50000000, 4},  {0x01000000, 16}, {0x02000000, 32}, {0x04000000, 80}, {0x0F000000, 0},
      {0x45FFFFFF, 69}, {0x00FFFFFF, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EffectModeNumber(c.effectMode), c.mode) << std::hex << c.effectMode;
}

// The buffer as the engine left it, regenerated from a seed: untouched, a few drawn spans on a
// clear canvas, or every pixel drawn. Drawn pixels are zero, valid premultiplied, opaque or
// arbitrary.
void EngineOutput(std::uint32_t seed, BYTE* buffer, LONG bytes) {
  std::mt19937 random(seed);
  auto* pixels = static_cast<IntermediatePixel*>(static_cast<void*>(buffer));
  auto pixel = [&]() -> IntermediatePixel {
    const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
    auto below = [&] { return static_cast<std::uint16_t>(random() % (a + 1u)); };
    switch (random() % 5) {
      case 0:
        return {0, 0, 0, 0};
      case 1:
        return {below(), below(), below(), a};
      case 2:
        return {below(), below(), below(), 0x7FFF};
      case 3:
        return {static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
                static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random())};
      default:
        return {0, 0, 0, static_cast<std::uint16_t>(random() % 64)};
    }
  };
  const LONG count = bytes / 8;
  switch (seed % 3) {
    case 0:
      break;
    case 1:
      for (int span = 0; span < 6 && count > 0; ++span) {
        const LONG start = static_cast<LONG>(random() % count);
        const LONG length = std::min<LONG>(count - start, static_cast<LONG>(random() % 300));
        for (LONG i = start; i < start + length; ++i) pixels[i] = pixel();
      }
      break;
    default:
      for (LONG i = 0; i < count; ++i) pixels[i] = pixel();
      break;
  }
}

// The fused draw gives every byte the sequential steps give (background, grid, conversion over
// the buffer the engine left), for each variant the processor test can pick.
TEST(DrawRegion, FusedPassesEqualSequentialSteps) {
  std::mt19937 random(2024);
  for (const auto& [maskName, mask] : trelm::rendertest::FeatureMasks()) {
    trelm::rendertest::ScopedCpuMask scoped(mask);
    for (int round = 0; round < 60; ++round) {
      // Small canvases, one that needs a mapped (not heap) intermediate buffer, random ones.
      std::int32_t width = round < 4 ? round : static_cast<std::int32_t>(random() % 600);
      std::int32_t height = round < 4 ? 3 : static_cast<std::int32_t>(random() % 40);
      if (round == 4) {
        width = 700;
        height = 300;
      }
      const std::uint32_t seed = random();
      const std::uint32_t colours[] = {0x00FFFFFF, 0xFF000000, 0x80402010, 0x00000000};
      const std::uint32_t colour = round % 5 < 4 ? colours[round % 4] : random();
      const bool grid = random() % 2 == 0;
      SCOPED_TRACE(testing::Message() << maskName << " " << width << "x" << height << " colour "
                                      << std::hex << colour << " grid " << grid);

      trelm::testsupport::EngineBehaviour behaviour;
      behaviour.render = [seed](const EngineCall& call, BYTE* buffer) {
        if (call.method == EngineMethod::RenderEffectLayer) EngineOutput(seed, buffer, call.size);
      };
      RegionFixture f(behaviour);
      f.region.width = width;
      f.region.height = height;
      f.region.backgroundColor = colour;
      const std::size_t pixels = static_cast<std::size_t>(width) * height;
      std::vector<BYTE> output(pixels * 4 + 64, kSentinel);
      ASSERT_EQ(DrawRegion(f.region, output.data(), grid), S_OK);

      const RECT r = {0, 0, width, height};
      std::vector<BYTE> intermediate(pixels * 8 + 8);
      EngineOutput(seed, intermediate.data(), static_cast<LONG>(pixels * 8));
      ASSERT_EQ(FillBackground(r, colour, intermediate.data()), S_OK);
      if (grid) FillGrid(intermediate.data(), r);
      std::vector<BYTE> expected(pixels * 4 + 64, kSentinel);
      ASSERT_EQ(ConvertToOutput(r, intermediate.data(), expected.data()), S_OK);
      ASSERT_EQ(output, expected);
    }
  }
}

class DrawRegionFigures : public testing::Test {
 protected:
  std::vector<BYTE> Draw(std::uint32_t colour, bool grid, HRESULT expected = S_OK) {
    f.region.width = 9;
    f.region.height = 4;
    f.region.backgroundColor = colour;
    std::vector<BYTE> output(9 * 4 * 4, kSentinel);
    EXPECT_EQ(DrawRegion(f.region, output.data(), grid), expected);
    return output;
  }
  RegionFixture f;
};

TEST_F(DrawRegionFigures, WhiteBackgroundGives254) {
  for (BYTE b : Draw(0x00FFFFFF, false)) ASSERT_EQ(b, 254);
}

TEST_F(DrawRegionFigures, TransparentBackgroundGivesZero) {
  for (BYTE b : Draw(0xFF000000, false)) ASSERT_EQ(b, 0);
}

TEST_F(DrawRegionFigures, GridUnderWhiteRaisesAlpha) {
  const std::vector<BYTE> out = Draw(0x00FFFFFF, true);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 4 == 3 ? 255 : 254) << i;
}

// The effect layer is called once, after the elements and before the background: it sees the
// cleared buffer and the draw's arguments.
TEST(DrawRegion, EffectLayerSeesClearedBufferAndArguments) {
  bool cleared = false;
  trelm::testsupport::EngineBehaviour behaviour;
  behaviour.render = [&](const EngineCall& call, BYTE* buffer) {
    if (call.method != EngineMethod::RenderEffectLayer) return;
    cleared = true;
    for (LONG i = 0; i < call.size; ++i) cleared = cleared && buffer[i] == 0;
  };
  RegionFixture f(behaviour);
  f.region.width = 7;
  f.region.height = 3;
  f.region.backgroundColor = 0x00FFFFFF;
  f.region.effectMode = 0x54000000;
  std::vector<BYTE> output(7 * 3 * 4);
  ASSERT_EQ(DrawRegion(f.region, output.data(), true), S_OK);
  const std::vector<EngineCall> calls = f.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].method, EngineMethod::RenderEffectLayer);
  EXPECT_EQ(calls[0].values, std::vector<LONG>{84});
  EXPECT_EQ(calls[0].size, 7 * 3 * 8);
  EXPECT_EQ(calls[0].rects[0].right, 7);
  EXPECT_EQ(calls[0].rects[0].bottom, 3);
  // An empty effectPath is an empty string, not a null one.
  EXPECT_FALSE(calls[0].textIsNull);
  EXPECT_TRUE(calls[0].text.empty());
  EXPECT_TRUE(cleared);
}

// An empty canvas still calls the engine, with a byte count of 0, and writes nothing.
TEST(DrawRegion, EmptyCanvas) {
  for (auto [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
    RegionFixture f;
    f.region.width = width;
    f.region.height = height;
    f.region.backgroundColor = 0x00FFFFFF;
    std::vector<BYTE> output(64, kSentinel);
    ASSERT_EQ(DrawRegion(f.region, output.data(), true), S_OK);
    const std::vector<EngineCall> calls = f.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].size, 0);
    EXPECT_EQ(calls[0].rects[0].right, width);
    EXPECT_EQ(calls[0].rects[0].bottom, height);
    for (BYTE b : output) ASSERT_EQ(b, kSentinel);
  }
}

// Canvases whose size cannot be allocated or expressed, including products that wrap in 32 bits
// (65536 x 65536 is 0 there), fail before the engine is called, and write nothing.
TEST(DrawRegion, RefusedCanvases) {
  struct Case {
    std::int32_t width, height;
  };
  const Case cases[] = {
      {-1, 5},          {5, -1},         {-1, -1},
      {-100, -100},     {65536, 65536},  {0x8000, 0x4000},  // exactly 0x20000000 pixels
      {0x4000, 0x4000},  // 2^28 pixels: 2^31 bytes, more than the engine's LONG byte count
      {0x7FFFFFFF, 2},  {2, 0x7FFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    CanvasSize size;
    EXPECT_FALSE(ComputeCanvasSize(c.width, c.height, size));
    RegionFixture f;
    f.region.width = c.width;
    f.region.height = c.height;
    f.region.groups.push_back(f.Reference(1));
    f.AddObject(kRgnRect, 1, true);
    std::vector<BYTE> output(64, kSentinel);
    EXPECT_EQ(DrawRegion(f.region, output.data(), true), E_OUTOFMEMORY);
    EXPECT_TRUE(f.calls().empty());
    for (BYTE b : output) ASSERT_EQ(b, kSentinel);
  }
  CanvasSize size;
  ASSERT_TRUE(ComputeCanvasSize(0x4000, 0x3FFF, size));
  EXPECT_EQ(size.engineBytes, 0x4000 * 0x3FFF * 8);
  EXPECT_EQ(size.enginePixels, 0x4000 * 0x3FFF);
}

TEST(DrawRegion, NullOutputDrawsNothing) {
  RegionFixture f;
  f.region.width = 2;
  f.region.height = 2;
  EXPECT_EQ(DrawRegion(f.region, nullptr, false), E_POINTER);
  EXPECT_TRUE(f.calls().empty());
}

}  // namespace
