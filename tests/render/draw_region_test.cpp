// DrawRegion: the whole pipeline against the sequential steps, its figures, the effect layer's
// arguments, and the canvases it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "render/background_fill.h"
#include "render/convert_output.h"
#include "render/draw_region.h"
#include "render/effect_mode.h"
#include "render/engine/idle_engine.h"
#include "render/engine/touched_area.h"
#include "render/fill_grid.h"
#include "render/intermediate_buffer.h"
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

// Random engine output confined to `rects` (clipped to the canvas): every kind of pixel
// EngineOutput makes, and nothing outside them.
void EngineOutputIn(std::uint32_t seed, BYTE* buffer, std::int32_t width, std::int32_t height,
                    const std::vector<RECT>& rects) {
  std::mt19937 random(seed);
  auto* pixels = static_cast<IntermediatePixel*>(static_cast<void*>(buffer));
  for (const RECT& rect : rects) {
    for (LONG y = std::max<LONG>(rect.top, 0); y < std::min<LONG>(rect.bottom, height); ++y) {
      for (LONG x = std::max<LONG>(rect.left, 0); x < std::min<LONG>(rect.right, width); ++x) {
        const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
        auto below = [&] { return static_cast<std::uint16_t>(random() % (a + 1u)); };
        IntermediatePixel& p = pixels[static_cast<std::size_t>(y) * width + x];
        switch (random() % 4) {
          case 0:
            p = {0, 0, 0, 0};
            break;
          case 1:
            p = {below(), below(), below(), a};
            break;
          case 2:
            p = {below(), below(), below(), 0x7FFF};
            break;
          default:
            p = {static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
                 static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random())};
            break;
        }
      }
    }
  }
}

struct TouchedDraw {
  std::int32_t width;
  std::int32_t height;
  std::uint32_t colour;
  bool grid;
};

// Draws with an engine that writes EngineOutputIn(seed, written) at its effect layer and, when
// `reported` is given, answers the touched area with it.
std::vector<BYTE> DrawTouched(const TouchedDraw& d, std::uint32_t seed,
                              const std::vector<RECT>& written,
                              std::optional<std::vector<RECT>> reported) {
  trelm::testsupport::EngineBehaviour behaviour;
  behaviour.render = [&](const EngineCall& call, BYTE* buffer) {
    if (call.method == EngineMethod::RenderEffectLayer) {
      EngineOutputIn(seed, buffer, d.width, d.height, written);
    }
  };
  behaviour.touched = std::move(reported);
  RegionFixture f(behaviour);
  f.region.width = d.width;
  f.region.height = d.height;
  f.region.backgroundColor = d.colour;
  std::vector<BYTE> output(static_cast<std::size_t>(d.width) * d.height * 4 + 64, kSentinel);
  EXPECT_EQ(DrawRegion(f.region, output.data(), d.grid), S_OK);
  return output;
}

// Working only where the engine says it wrote gives, byte for byte, what the whole canvas gives:
// for canvases of odd and even sizes, narrower and wider than the clear row, small ones and ones
// whose buffer is kept between draws; touched areas that are empty, the whole canvas, single
// pixels, the four edges, rectangles that overlap, touch, or reach past the canvas, and as many
// as the pipeline takes; with and without the grid, for every kernel variant.
TEST(DrawRegion, TouchedAreaGivesTheBytesOfTheWholeCanvas) {
  const std::pair<std::int32_t, std::int32_t> canvases[] = {
      {1, 1}, {7, 3}, {33, 17}, {1, 40}, {31, 1}, {1025, 3}, {2100, 2}, {700, 300},
  };
  const std::uint32_t colours[] = {0x00FFFFFF, 0xFF000000, 0x80402010};
  std::mt19937 random(77);
  for (const auto& [maskName, mask] : trelm::rendertest::FeatureMasks()) {
    trelm::rendertest::ScopedCpuMask scoped(mask);
    for (const auto& [w, h] : canvases) {
      struct Area {
        const char* name;
        std::vector<RECT> rects;
      };
      std::vector<RECT> many;
      for (int i = 0; i < kTouchedRectCapacity; ++i) {
        const LONG x = static_cast<LONG>(random() % w);
        const LONG y = static_cast<LONG>(random() % h);
        many.push_back(RECT{x, y, x + 1 + static_cast<LONG>(random() % 40),
                            y + 1 + static_cast<LONG>(random() % 5)});
      }
      const Area areas[] = {
          {"nothing", {}},
          {"whole canvas", {{0, 0, w, h}}},
          {"first pixel", {{0, 0, 1, 1}}},
          {"last pixel", {{w - 1, h - 1, w, h}}},
          {"middle pixel", {{w / 2, h / 2, w / 2 + 1, h / 2 + 1}}},
          {"top edge", {{0, 0, w, 1}}},
          {"bottom edge", {{0, h - 1, w, h}}},
          {"left edge", {{0, 0, 1, h}}},
          {"right edge", {{w - 1, 0, w, h}}},
          {"four edges", {{0, 0, w, 1}, {0, h - 1, w, h}, {0, 0, 1, h}, {w - 1, 0, w, h}}},
          {"overlapping and touching",
           {{1, 0, w / 2 + 3, h / 2 + 1}, {w / 3, h / 3, w, h}, {w / 2 + 3, 0, w, 1}}},
          {"past the canvas", {{-50, -7, 3, 2}, {w - 2, h - 1, w + 90, h + 4}, {-9, -9, -1, -1}}},
          {"empty and inverted", {{5, 5, 5, 9}, {8, 3, 2, 1}}},
          {"as many as fit", many},
      };
      for (const Area& area : areas) {
        for (const bool grid : {false, true}) {
          const TouchedDraw d{w, h, colours[random() % 3], grid};
          SCOPED_TRACE(testing::Message()
                       << maskName << " " << w << "x" << h << " " << area.name << " grid " << grid);
          const std::uint32_t seed = random();
          const std::vector<BYTE> whole = DrawTouched(d, seed, area.rects, std::nullopt);
          ASSERT_EQ(DrawTouched(d, seed, area.rects, area.rects), whole);
        }
      }
    }
  }
}

// A draw gives its large buffer back cleared, and the next draw of a canvas that fits it gets
// the same buffer, all zero, whether the draw before it worked on a touched area or on the whole
// canvas.
TEST(DrawRegion, KeptBufferIsClearForTheNextDraw) {
  trelm::render::IntermediateBuffer::ReleaseIdle();
  struct Step {
    std::int32_t width, height;
    bool reports;
    std::vector<RECT> written;
  };
  const Step steps[] = {
      {512, 300, true, {{10, 10, 200, 40}, {0, 299, 512, 300}}},
      {512, 300, false, {{0, 0, 512, 300}}},
      {512, 300, true, {{300, 100, 512, 300}}},
      {480, 290, true, {{0, 0, 480, 1}, {479, 0, 480, 290}}},  // a smaller canvas, same buffer
      {512, 300, true, {}},
  };
  BYTE* first = nullptr;
  std::uint32_t seed = 5;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message()
                 << step.width << "x" << step.height << " reports " << step.reports);
    bool clear = false;
    BYTE* used = nullptr;
    trelm::testsupport::EngineBehaviour behaviour;
    behaviour.render = [&](const EngineCall& call, BYTE* buffer) {
      if (call.method != EngineMethod::RenderEffectLayer) return;
      used = buffer;
      clear = std::all_of(buffer, buffer + call.size, [](BYTE b) { return b == 0; });
      EngineOutputIn(seed, buffer, step.width, step.height, step.written);
    };
    if (step.reports) behaviour.touched = step.written;
    RegionFixture f(behaviour);
    f.region.width = step.width;
    f.region.height = step.height;
    f.region.backgroundColor = 0x00FFFFFF;
    std::vector<BYTE> output(static_cast<std::size_t>(step.width) * step.height * 4);
    ASSERT_EQ(DrawRegion(f.region, output.data(), true), S_OK);
    EXPECT_TRUE(clear);
    if (!first) first = used;
    EXPECT_EQ(used, first) << "the buffer was not kept";
    ++seed;
  }
  trelm::render::IntermediateBuffer::ReleaseIdle();
}

// An engine that fails the question, or answers a count out of range, counts as having written
// the whole canvas. The pipeline asks once, after the effect layer, having said first that a
// draw begins.
TEST(DrawRegion, UnusableTouchedAreaMeansTheWholeCanvas) {
  const TouchedDraw d{67, 13, 0x00FFFFFF, true};
  const std::vector<RECT> everywhere = {{0, 0, 67, 13}};
  const std::vector<BYTE> whole = DrawTouched(d, 9, everywhere, std::nullopt);
  struct Case {
    const char* name;
    HRESULT result;
    LONG count;
  };
  const Case cases[] = {
      {"failed", E_FAIL, -1},
      {"negative count", S_OK, -5},
      {"count past the capacity", S_OK, kTouchedRectCapacity + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trelm::testsupport::EngineBehaviour behaviour;
    behaviour.render = [&](const EngineCall& call, BYTE* buffer) {
      if (call.method == EngineMethod::RenderEffectLayer) {
        EngineOutputIn(9, buffer, d.width, d.height, everywhere);
      }
    };
    behaviour.touched = std::vector<RECT>{{0, 0, 1, 1}};
    behaviour.touchedResult = c.result;
    behaviour.touchedCount = c.count;
    RegionFixture f(behaviour);
    f.region.width = d.width;
    f.region.height = d.height;
    f.region.backgroundColor = d.colour;
    f.region.groups.push_back(f.Reference(1));
    f.AddObject(kRgnRect, 1, true);
    std::vector<BYTE> output(whole.size(), kSentinel);
    ASSERT_EQ(DrawRegion(f.region, output.data(), d.grid), S_OK);
    EXPECT_EQ(output, whole);
    std::vector<EngineMethod> order;
    for (const EngineCall& call : f.calls()) order.push_back(call.method);
    EXPECT_EQ(order, (std::vector<EngineMethod>{
                         EngineMethod::BeginTouchedArea, EngineMethod::RenderShape,
                         EngineMethod::RenderEffectLayer, EngineMethod::GetTouchedArea}));
    EXPECT_EQ(f.calls().back().values, std::vector<LONG>{kTouchedRectCapacity});
  }
}

// The idle engine touches nothing: its draws are the clear canvas, as an engine that writes
// nothing and does not say so gives.
TEST(DrawRegion, IdleEngineGivesTheClearCanvas) {
  for (const TouchedDraw& d :
       {TouchedDraw{1921, 9, 0x00FFFFFF, true}, TouchedDraw{640, 480, 0x30405060, false}}) {
    CRgnRegion idle;
    idle.engine.Attach(trelm::render::CreateIdleRenderEngine());
    idle.width = d.width;
    idle.height = d.height;
    idle.backgroundColor = d.colour;
    std::vector<BYTE> output(static_cast<std::size_t>(d.width) * d.height * 4 + 64, kSentinel);
    ASSERT_EQ(DrawRegion(idle, output.data(), d.grid), S_OK);
    EXPECT_EQ(output, DrawTouched(d, 1, {}, std::nullopt));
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
