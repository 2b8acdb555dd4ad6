// Gradient fills and outlines: the colours at stops and between them, the spread modes beyond
// the ends, degenerate gradients, radial geometry with and without a focus, the dither that
// keeps a slow fade free of bands, and the same antialiased coverage as a solid fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "engine/paint/gradient_ramp.h"
#include "engine/raster/composite_row.h"
#include "platform/bstr.h"
#include "render/convert_output.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/engine_kernels.h"
#include "tests/support/temp_files.h"

namespace trelm::enginetest {
namespace {

using engine::Gradient;
using engine::GradientColourAt;

constexpr std::int32_t kOne = 65536;

IntermediatePixel Premultiplied(std::uint32_t argb) {
  // Independent of the engine's PaintFromArgb: 8 bits to 0..0x7FFF, colour times alpha, both
  // truncated.
  const std::uint32_t a = (argb >> 24) * 0x7FFF / 255;
  auto c = [&](int shift) {
    return static_cast<std::uint16_t>(((argb >> shift) & 0xFF) * 0x7FFF / 255 * a / 0x7FFF);
  };
  return IntermediatePixel{c(0), c(8), c(16), static_cast<std::uint16_t>(a)};
}

// The standard ordered-dither matrix, built by its recursion from the 2 x 2 one,
// M(2n)[y][x] = 4 M(n)[y mod n][x mod n] + M(2)[y div n][x div n]: the finest bits of the
// position weigh most.
int Bayer(std::int32_t x, std::int32_t y) {
  static const int two[2][2] = {{0, 2}, {3, 1}};
  int value = 0;
  for (int bit = 0; bit < 3; ++bit) value = 4 * value + two[(y >> bit) & 1][(x >> bit) & 1];
  return value;
}

IntermediatePixel Dithered(IntermediatePixel p, std::int32_t x, std::int32_t y) {
  const int d = 2 * Bayer(x, y) + 1;
  const int alpha = std::min(p.alpha + d, 0x7FFF);
  auto c = [&](int v) { return static_cast<std::uint16_t>(std::min(v + d, alpha)); };
  return IntermediatePixel{c(p.c0), c(p.c1), c(p.c2), static_cast<std::uint16_t>(alpha)};
}

bool Same(const IntermediatePixel& a, const IntermediatePixel& b) {
  return a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2 && a.alpha == b.alpha;
}

std::string Show(const IntermediatePixel& p) {
  return "{" + std::to_string(p.c0) + "," + std::to_string(p.c1) + "," + std::to_string(p.c2) +
         "," + std::to_string(p.alpha) + "}";
}

Gradient TwoStops(std::uint32_t from, std::uint32_t to) {
  Gradient g;
  g.stopCount = 2;
  g.stops[0] = {0.0, from};
  g.stops[1] = {1.0, to};
  return g;
}

TEST(GradientColour, ExactAtStopsAndInterpolatedPremultipliedBetween) {
  const Gradient redToBlue = TwoStops(0xFFFF0000, 0xFF0000FF);
  EXPECT_TRUE(Same(GradientColourAt(redToBlue, 0), Premultiplied(0xFFFF0000)));
  EXPECT_TRUE(Same(GradientColourAt(redToBlue, 1), Premultiplied(0xFF0000FF)));
  // Halfway: both channels at half of full scale, rounded.
  const IntermediatePixel middle = GradientColourAt(redToBlue, 0.5);
  EXPECT_EQ(middle.c2, 16384);
  EXPECT_EQ(middle.c0, 16384);
  EXPECT_EQ(middle.alpha, 0x7FFF);

  // Navy to fully transparent navy, premultiplied: the hue stays navy, only opacity fades; a
  // straight interpolation would have taken the transparent end's colour along.
  const Gradient fade = TwoStops(0xFF0E1A33, 0x00FFFFFF);
  const IntermediatePixel quarter = GradientColourAt(fade, 0.75);
  const IntermediatePixel navy = Premultiplied(0xFF0E1A33);
  EXPECT_EQ(quarter.alpha, (0x7FFF + 2) / 4);
  EXPECT_NEAR(quarter.c0, navy.c0 / 4.0, 0.5);
  EXPECT_NEAR(quarter.c2, navy.c2 / 4.0, 0.5);

  // Three stops, the middle one at 0.25; a hard edge where two stops share 0.5.
  Gradient g;
  g.stopCount = 4;
  g.stops[0] = {0.0, 0xFF000000};
  g.stops[1] = {0.25, 0xFFFFFFFF};
  g.stops[2] = {0.5, 0xFF00FF00};
  g.stops[3] = {0.5, 0xFFFF0000};
  struct Case {
    double t;
    IntermediatePixel expected;
  };
  const Case cases[] = {
      {-1, Premultiplied(0xFF000000)},         // before the first stop
      {0.125, {16384, 16384, 16384, 0x7FFF}},  // halfway to white
      {0.25, Premultiplied(0xFFFFFFFF)},
      {0.375, {16384, 0x7FFF, 16384, 0x7FFF}},  // halfway from white to green
      {0.4999, GradientColourAt(g, 0.4999)},
      {0.5, Premultiplied(0xFFFF0000)},  // the later stop of the edge holds
      {2, Premultiplied(0xFFFF0000)},    // after the last stop
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(Same(GradientColourAt(g, c.t), c.expected))
        << c.t << ": " << Show(GradientColourAt(g, c.t)) << " expected " << Show(c.expected);
  }
  EXPECT_EQ(GradientColourAt(g, 0.4999).c1, 0x7FFF);  // still green just before the edge

  // One stop: that colour everywhere.
  Gradient one;
  one.stopCount = 1;
  one.stops[0] = {0.7, 0x80FF8000};
  for (const double t : {0.0, 0.7, 1.0}) {
    EXPECT_TRUE(Same(GradientColourAt(one, t), Premultiplied(0x80FF8000)));
  }
}

TEST(GradientRamp, HoldsTheColoursAtEveryStepAndMarksStretchesOfOneColour) {
  Gradient g;
  g.stopCount = 3;
  g.stops[0] = {0.25, 0xFF000000};
  g.stops[1] = {0.5, 0xFFFFFFFF};
  g.stops[2] = {1.0, 0x80FFFFFF};
  engine::GradientRamp ramp;
  ramp.Build(g);
  for (std::int32_t i = 0; i <= engine::GradientRamp::kSteps; i += 7) {
    ASSERT_TRUE(Same(ramp.entry(i), GradientColourAt(g, i / 1024.0))) << i;
  }
  EXPECT_TRUE(ramp.flat(0));  // padded before the first stop
  EXPECT_TRUE(ramp.flat(255));
  EXPECT_FALSE(ramp.flat(256));  // the first stop, where the colour starts to change
  EXPECT_FALSE(ramp.flat(700));
  EXPECT_FALSE(ramp.opaque());
  ramp.Build(TwoStops(0xFF102030, 0xFF405060));
  EXPECT_TRUE(ramp.opaque());
}

// The vector row kernels dither a ramp's entries without holding each channel to the dithered
// alpha, which only premultiplied entries allow: every entry of ramps of random stops, the
// padded ends among them, has its channels at or below its alpha.
TEST(GradientRamp, EveryEntryIsPremultiplied) {
  std::mt19937 random(77);
  engine::GradientRamp ramp;
  for (int n = 0; n < 200; ++n) {
    Gradient g;
    g.stopCount = 2 + random() % 15;
    for (std::size_t i = 0; i < g.stopCount; ++i) {
      g.stops[i] = {static_cast<double>(i) / (g.stopCount - 1),
                    static_cast<std::uint32_t>(random())};
    }
    ramp.Build(g);
    for (std::int32_t k = 0; k < engine::kRampTableSize; ++k) {
      const IntermediatePixel& p = ramp.table()[k];
      const auto alpha = static_cast<std::uint16_t>(p.alpha & ~engine::kRampFlat);
      ASSERT_TRUE(p.c0 <= alpha && p.c1 <= alpha && p.c2 <= alpha)
          << "ramp " << n << " entry " << k << ": " << Show(p);
    }
  }
}

// An engine whose data holds the given records.
class GradientFillTest : public ::testing::Test {
 protected:
  ComPtr<IRenderEngine> Engine(const writer::RecordBuilder& records) {
    return EngineReading(m_dir.File("region.rgn"), records);
  }

  testsupport::TempDir m_dir;
};

TEST_F(GradientFillTest, LinearFillHasTheExactColourAndDitherOfEveryPixel) {
  // Across a 512-pixel rectangle from red to translucent blue: pixel x's centre lies at
  // t = (2x + 1) / 1024, a step of the ramp. Ten rows are computed one by one; 37 take their
  // colours from the rows made once, composited two rows a dither period apart at a time but
  // for the last ones, which have none below.
  writer::RecordBuilder records;
  records.Bytes(ShapeStyleRecord(1, 0xFF00FF00, 0, 0, 0, 0).bytes());
  records.Bytes(
      GradientRecord(1, 0, 0, 0, {0, 0, kOne, 0, 0}, {{0, 0xFFFF0000}, {kOne, 0x800000FF}})
          .bytes());
  auto engine = Engine(records);
  const Gradient g = TwoStops(0xFFFF0000, 0x800000FF);
  for (const std::int32_t height : {10, 37}) {
    SCOPED_TRACE(testing::Message() << height << " rows");
    GuardedCanvas canvas(512, height);
    ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{0, 0, 512, height}, 1, canvas), S_OK);
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < 512; ++x) {
        const IntermediatePixel expected =
            Dithered(GradientColourAt(g, (2 * x + 1) / 1024.0), x, y);
        ASSERT_TRUE(Same(canvas.At(x, y), expected))
            << x << "," << y << ": " << Show(canvas.At(x, y)) << " expected " << Show(expected);
      }
    }
    EXPECT_TRUE(canvas.GuardsIntact());
  }
}

TEST_F(GradientFillTest, GradientsMadeOnceDrawEveryFrameAlike) {
  // Corner to corner over 512 x 512: pixel (x, y) has t = (x + y + 1) / 1024, a step of the
  // ramp. Its rows are pieces of one row moved by y pixels, made once per dither phase and kept
  // while the shape stays, so pixel (x, y) takes the dither column of x + y. A radial gradient
  // is painted directly in its first draw and from its second on composited from the pixels made
  // for its box. The first frame, the ones after, and the same shape moved by one pixel (made
  // again) all hold the exact colours and dither, also at the canvas's edges.
  writer::RecordBuilder records;
  records.Bytes(
      GradientRecord(1, 0, 0, 0, {0, 0, kOne, kOne, 0}, {{0, 0xFF102030}, {kOne, 0x80F0E0D0}})
          .bytes());
  records.Bytes(GradientRecord(2, 0, 1, 2, {kOne / 2, kOne / 2, kOne / 3, kOne / 4, kOne / 3},
                               {{0, 0xFF102030}, {kOne, 0x80F0E0D0}})
                    .bytes());
  auto engine = Engine(records);
  const Gradient g = TwoStops(0xFF102030, 0x80F0E0D0);
  for (const LONG drawId : {1, 2}) {
    std::vector<IntermediatePixel> first;  // the first frame of the shift
    std::int32_t firstShift = 0;
    for (const std::int32_t shift : {0, 0, 0, 1, 1, 1, -5}) {
      SCOPED_TRACE(testing::Message() << "drawId " << drawId << " shift " << shift);
      GuardedCanvas canvas(508, 512);
      ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{shift, 0, shift + 512, 512}, drawId, canvas), S_OK);
      std::vector<IntermediatePixel> frame;
      for (std::int32_t y = 0; y < 512; ++y) {
        frame.insert(frame.end(), &canvas.At(0, y), &canvas.At(0, y) + 508);
      }
      if (first.empty() || shift != firstShift) {
        first = frame;
        firstShift = shift;
      }
      EXPECT_TRUE(std::equal(first.begin(), first.end(), frame.begin(), Same));
      for (std::int32_t y = 0; drawId == 1 && y < 512; y += 3) {
        for (std::int32_t x = std::max(0, shift); x < std::min(508, shift + 512); ++x) {
          const std::int32_t u = x - shift;
          const IntermediatePixel expected =
              Dithered(GradientColourAt(g, (u + y + 1) / 1024.0), x + y, y);
          ASSERT_TRUE(Same(canvas.At(x, y), expected))
              << x << "," << y << ": " << Show(canvas.At(x, y));
        }
      }
      EXPECT_TRUE(canvas.Premultiplied());
      EXPECT_TRUE(canvas.GuardsIntact());
      Bstr none(SysAllocString(OLESTR("")));
      engine->RenderEffectLayer(canvas.Draw(), canvas.Buffer(), canvas.ByteCount(), none.get(), 0);
    }
  }
}

TEST_F(GradientFillTest, RadialBoxesMovingEveryFrameDrawAsDrawnAfresh) {
  // A radial gradient's box that moves by whole pixels at every frame keeps the ramp entry of
  // each of its pixels: from its second frame on they are made once and dithered where they lie.
  // Every frame is the one a new engine draws directly at that place, whole or partly off the
  // canvas on each side, opaque and translucent, every spread, a rectangle (runs) and a circle
  // (edge cells), over a background that shows every composite.
  writer::RecordBuilder records;
  const std::vector<StopRecord> opaque = {
      {0, 0xFF102030}, {kOne / 2, 0xFFF0E0D0}, {kOne, 0xFF6FA8DC}};
  const std::vector<StopRecord> translucent = {
      {kOne / 8, 0xFF0E1A33}, {kOne / 2, 0xA01F4E8C}, {kOne, 0x006FA8DC}};
  LONG drawId = 0;
  for (std::int32_t spread = 0; spread < 3; ++spread) {
    for (const auto* stops : {&opaque, &translucent}) {
      records.Bytes(GradientRecord(++drawId, 0, 1, spread,
                                   {kOne / 2, kOne / 2, kOne / 3, kOne / 4, kOne / 3}, *stops)
                        .bytes());
    }
  }
  auto background = [](GuardedCanvas& canvas) {
    for (std::int32_t y = 0; y < canvas.height(); ++y) {
      for (std::int32_t x = 0; x < canvas.width(); ++x) {
        const auto a = static_cast<std::uint16_t>((x * 613 + y * 97) & 0x7FFF);
        canvas.At(x, y) = {static_cast<std::uint16_t>(a / 3), a, a, a};
      }
    }
  };
  constexpr std::int32_t kWidth = 90;
  constexpr std::int32_t kHeight = 70;
  // One pixel further at every frame, across each edge of the canvas.
  std::vector<std::pair<LONG, LONG>> places;
  for (std::int32_t i = 0; i < 6; ++i) places.emplace_back(-9 + i, 3 + i);
  for (std::int32_t i = 0; i < 4; ++i) places.emplace_back(40 + i, -6 - i);
  for (std::int32_t i = 0; i < 4; ++i) places.emplace_back(30 - i, 25 + i);
  for (const LONG type : {2L, 7L}) {
    for (LONG id = 1; id <= drawId; ++id) {
      auto engine = Engine(records);
      for (const auto& [atX, atY] : places) {
        SCOPED_TRACE(testing::Message()
                     << "type " << type << " drawId " << id << " at " << atX << "," << atY);
        const RECT rect{atX, atY, atX + 64, atY + 52};
        GuardedCanvas canvas(kWidth, kHeight);
        background(canvas);
        ASSERT_EQ(DrawShape(engine.Get(), type, rect, id, canvas), S_OK);
        GuardedCanvas afresh(kWidth, kHeight);
        background(afresh);
        ASSERT_EQ(DrawShape(Engine(records).Get(), type, rect, id, afresh), S_OK);
        for (std::int32_t y = 0; y < kHeight; ++y) {
          for (std::int32_t x = 0; x < kWidth; ++x) {
            ASSERT_TRUE(Same(canvas.At(x, y), afresh.At(x, y)))
                << x << "," << y << ": " << Show(canvas.At(x, y)) << " expected "
                << Show(afresh.At(x, y));
          }
        }
        EXPECT_TRUE(canvas.GuardsIntact());
        Bstr none(SysAllocString(OLESTR("")));
        engine->RenderEffectLayer(canvas.Draw(), canvas.Buffer(), canvas.ByteCount(), none.get(),
                                  0);
      }
    }
  }
}

TEST_F(GradientFillTest, PathsReachingPastTheirBoxDrawTheSameEveryFrame) {
  // A line thicker than its rectangle and a vector list whose points lie outside its view box
  // paint pixels outside the box their gradient is laid out in: drawn again at the same place
  // (when per-pixel colours are kept for the box), every frame is the first one.
  writer::RecordBuilder records;
  records.Bytes(ShapeStyleRecord(1, 0xFF00FF00, 0, 0, 0, 24 * 64).bytes());
  records.Bytes(GradientRecord(1, 0, 1, 0, {kOne / 2, kOne / 2, kOne / 3, kOne / 4, kOne / 3},
                               {{0, 0xFF102030}, {kOne, 0xC0F0E0D0}})
                    .bytes());
  writer::RecordBuilder list;
  // A triangle from (-5, -5) to (15, 5) and (-5, 15) in a 10 x 10 view box.
  list.I32(5).U32(0).I32(0).I32(10).I32(10);
  list.I32(0).I32(-5).I32(-5).I32(1).I32(15).I32(5).I32(1).I32(-5).I32(15).I32(4);
  records.Record(7102, list);
  auto engine = Engine(records);
  auto draw = [](IRenderEngine* e, bool line, GuardedCanvas& canvas) {
    if (line) return DrawShape(e, 8, RECT{10, 30, 80, 34}, 1, canvas);
    RECT* area = canvas.Draw();
    RECT rect{30, 20, 60, 50};
    return e->RenderVectorList(area, &rect, area, 5, 1, canvas.Buffer(), canvas.PixelCount());
  };
  for (const bool line : {true, false}) {
    SCOPED_TRACE(line ? "line" : "vector list");
    GuardedCanvas afresh(100, 70);
    ASSERT_EQ(draw(Engine(records).Get(), line, afresh), S_OK);
    for (int frame = 0; frame < 3; ++frame) {
      SCOPED_TRACE(frame);
      GuardedCanvas canvas(100, 70);
      ASSERT_EQ(draw(engine.Get(), line, canvas), S_OK);
      std::int32_t differing = 0;
      for (std::int32_t y = 0; y < 70; ++y) {
        for (std::int32_t x = 0; x < 100; ++x) differing += !Same(canvas.At(x, y), afresh.At(x, y));
      }
      EXPECT_EQ(differing, 0);
      EXPECT_TRUE(canvas.GuardsIntact());
      Bstr none(SysAllocString(OLESTR("")));
      engine->RenderEffectLayer(canvas.Draw(), canvas.Buffer(), canvas.ByteCount(), none.get(), 0);
    }
  }
}

TEST_F(GradientFillTest, SlantedLinesTakeTheColoursOfTheirRowMovedByWholePixels) {
  // From (0, 0) to (1, 1/4) over 512 x 512: t = a (x + 1/2) + b (y + 1/2) with b = a / 4. Row y
  // takes the colours of row 0 moved by round(y / 4) pixels, pixel x those of k = x + round(y / 4)
  // there, t = a (k + 1/2) + b / 2, and the dither of column k in row y's phase.
  writer::RecordBuilder records;
  records.Bytes(
      GradientRecord(1, 0, 0, 0, {0, 0, kOne, kOne / 4, 0}, {{0, 0xFF102030}, {kOne, 0x80F0E0D0}})
          .bytes());
  auto engine = Engine(records);
  GuardedCanvas canvas(512, 512);
  ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{0, 0, 512, 512}, 1, canvas), S_OK);
  const Gradient g = TwoStops(0xFF102030, 0x80F0E0D0);
  const double a = 16.0 / (512 * 17);
  const double b = a / 4;
  std::int32_t checked = 0;
  for (std::int32_t y = 0; y < 512; y += 5) {
    const std::int32_t shift = static_cast<std::int32_t>(std::floor(y / 4.0 + 0.5));
    for (std::int32_t x = 0; x < 512; ++x) {
      const std::int32_t k = x + shift;
      const double steps = (a * (k + 0.5) + b / 2) * 1024;
      // Halfway between two steps either may be taken (positions are fixed point).
      if (std::abs(steps - std::floor(steps) - 0.5) < 1e-3 || std::abs(steps - 1024) < 1e-3) {
        continue;
      }
      IntermediatePixel expected = GradientColourAt(g, std::min(steps, 1024.0) / 1024);
      if (steps < 1024) expected = Dithered(GradientColourAt(g, std::round(steps) / 1024), k, y);
      ASSERT_TRUE(Same(canvas.At(x, y), expected))
          << x << "," << y << ": " << Show(canvas.At(x, y)) << " expected " << Show(expected);
      ++checked;
    }
  }
  EXPECT_GT(checked, 50000);
  EXPECT_TRUE(canvas.GuardsIntact());
}

TEST_F(GradientFillTest, SpreadModesBeyondTheEnds) {
  // The gradient runs from a quarter to three quarters of a 1024-pixel rectangle: pixel x has
  // t = (x + 0.5) / 512 - 0.5. Undithered colours come from the ramp's step; the dither adds
  // 1 to 127 to an unclamped channel.
  // At x = 63, t = -385 / 1024; at x = 959, t = 1407 / 1024.
  struct Case {
    std::int32_t spread;
    double beforeT;
    double afterT;
  };
  const Case cases[] = {
      {0, 0, 1}, {1, 639 / 1024.0, 383 / 1024.0}, {2, 385 / 1024.0, 641 / 1024.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spread);
    writer::RecordBuilder records;
    records.Bytes(GradientRecord(1, 0, 0, c.spread, {kOne / 4, 0, 3 * kOne / 4, 0, 0},
                                 {{0, 0xFF000000}, {kOne, 0xFFFFFFFF}})
                      .bytes());
    auto engine = Engine(records);
    GuardedCanvas canvas(1024, 2);
    ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{0, 0, 1024, 2}, 1, canvas), S_OK);
    const Gradient g = TwoStops(0xFF000000, 0xFFFFFFFF);
    for (const auto& [x, t] : {std::pair{63, c.beforeT}, std::pair{959, c.afterT}}) {
      const std::uint16_t exact = GradientColourAt(g, t).c1;
      const std::uint16_t got = canvas.At(x, 0).c1;
      if (c.spread == 0) {
        // Padded ends are one colour: not dithered.
        EXPECT_EQ(got, exact) << x;
      } else {
        EXPECT_EQ(got, std::min(exact + 2 * Bayer(x, 0) + 1, 0x7FFF)) << x;
      }
    }
  }
}

TEST_F(GradientFillTest, DegenerateGradientsPaintTheirLastStopAndOneColourMatchesASolidFill) {
  writer::RecordBuilder records;
  const std::vector<StopRecord> stops = {{0, 0xFFFF0000}, {kOne, 0xC0336699}};
  records.Bytes(
      GradientRecord(1, 0, 0, 0, {kOne / 2, kOne / 2, kOne / 2, kOne / 2, 0}, stops).bytes());
  records.Bytes(
      GradientRecord(2, 0, 1, 0, {kOne / 2, kOne / 2, kOne / 2, kOne / 2, 0}, stops).bytes());
  records.Bytes(
      GradientRecord(3, 0, 1, 1, {kOne / 2, kOne / 2, 0, 0, kOne / 2}, {{kOne / 3, 0xC0336699}})
          .bytes());
  records.Bytes(
      GradientRecord(4, 0, 0, 2, {0, 0, kOne, kOne, 0}, {{0, 0xC0336699}, {kOne, 0xC0336699}})
          .bytes());
  auto engine = Engine(records);
  // A solid circle of the last stop's colour, as the reference.
  GuardedCanvas solid(40, 30);
  ASSERT_EQ(DrawShape(engine.Get(), 7, RECT{3, 2, 37, 29}, static_cast<LONG>(0xC0336699u), solid),
            S_OK);
  for (const LONG drawId : {1, 2, 3, 4}) {
    SCOPED_TRACE(drawId);
    GuardedCanvas canvas(40, 30);
    ASSERT_EQ(DrawShape(engine.Get(), 7, RECT{3, 2, 37, 29}, drawId, canvas), S_OK);
    for (std::int32_t y = 0; y < 30; ++y) {
      for (std::int32_t x = 0; x < 40; ++x) {
        ASSERT_TRUE(Same(canvas.At(x, y), solid.At(x, y))) << x << "," << y;
      }
    }
  }
}

TEST_F(GradientFillTest, RadialGradientFromItsFocusToItsCircle) {
  // A 200 x 200 square, circle of radius 0.5 around the centre; focus at the centre or at
  // (0.25, 0.5); black at t = 0, white at t = 1, padded beyond.
  writer::RecordBuilder records;
  const std::vector<StopRecord> stops = {{0, 0xFF000000}, {kOne, 0xFFFFFFFF}};
  records.Bytes(
      GradientRecord(1, 0, 1, 0, {kOne / 2, kOne / 2, kOne / 2, kOne / 2, kOne / 2}, stops)
          .bytes());
  records.Bytes(
      GradientRecord(2, 0, 1, 0, {kOne / 2, kOne / 2, kOne / 4, kOne / 2, kOne / 2}, stops)
          .bytes());
  // A focus outside the circle is moved inside it: still a gradient of finite colours.
  records.Bytes(
      GradientRecord(3, 0, 1, 0, {kOne / 2, kOne / 2, 2 * kOne, kOne / 2, kOne / 4}, stops)
          .bytes());
  auto engine = Engine(records);
  const Gradient g = TwoStops(0xFF000000, 0xFFFFFFFF);
  auto within = [&](const GuardedCanvas& canvas, std::int32_t x, std::int32_t y, double t) {
    // Within half a ramp step and the dither.
    const int exact = GradientColourAt(g, std::clamp(t, 0.0, 1.0)).c1;
    const int got = canvas.At(x, y).c1;
    return got >= exact - 17 && got <= std::min(exact + 17 + 127, 0x7FFF);
  };
  GuardedCanvas centred(200, 200);
  ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{0, 0, 200, 200}, 1, centred), S_OK);
  for (const auto& [x, y] : {std::pair{99, 99}, std::pair{149, 99}, std::pair{99, 29},
                             std::pair{170, 170}, std::pair{0, 0}}) {
    const double t = std::hypot(x + 0.5 - 100, y + 0.5 - 100) / 100;
    EXPECT_TRUE(within(centred, x, y, t))
        << x << "," << y << " t " << t << ": " << centred.At(x, y).c1;
  }
  // 201 rows, so that row 100's pixel centres lie on the line through focus and centre.
  GuardedCanvas focused(200, 201);
  ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{0, 0, 200, 201}, 2, focused), S_OK);
  // On the line through focus and centre, the circle of t reaches 0.25 + 0.75 t to the right of
  // the focus and 0.25 - 0.25 t to its left (in the box's units).
  for (const std::int32_t x : {24, 50, 51, 90, 124, 160, 199}) {
    const double u = (x + 0.5) / 200;
    const double t = u >= 0.25 ? (u - 0.25) / 0.75 : (0.25 - u) / 0.25;
    EXPECT_TRUE(within(focused, x, 100, t)) << x << " t " << t << ": " << focused.At(x, 100).c1;
  }
  GuardedCanvas outside(200, 200);
  ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{0, 0, 200, 200}, 3, outside), S_OK);
  EXPECT_TRUE(outside.Premultiplied());
  for (std::int32_t y = 0; y < 200; y += 7) {
    for (std::int32_t x = 0; x < 200; x += 7) ASSERT_EQ(outside.At(x, y).alpha, 0x7FFF);
  }
}

TEST_F(GradientFillTest, SlowFadesShowNoBandsAfterConversion) {
  // Across 1920 pixels: navy to clear (255 steps of alpha) and dark grey to a lighter one (16
  // steps of each colour). Without the dither each 8-bit value would stand for 7.5 and 120
  // pixels in a row; with it no value holds for long, and the output follows the exact fade on
  // average.
  struct Case {
    const char* what;
    std::uint32_t from;
    std::uint32_t to;
    bool alpha;  // the channel that changes: alpha, or blue
  };
  const Case cases[] = {{"navy to clear", 0xFF0E1A33, 0x000E1A33, true},
                        {"grey 16 to grey 32", 0xFF101010, 0xFF202020, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writer::RecordBuilder records;
    records.Bytes(
        GradientRecord(1, 0, 0, 0, {0, 0, kOne, 0, 0}, {{0, c.from}, {kOne, c.to}}).bytes());
    auto engine = Engine(records);
    GuardedCanvas canvas(1920, 8);
    ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{0, 0, 1920, 8}, 1, canvas), S_OK);
    const int shift = c.alpha ? 24 : 0;
    const double from = (c.from >> shift) & 0xFF;
    const double to = (c.to >> shift) & 0xFF;
    // The 8-bit output, as the system converts it, summed over the 8 rows of each column.
    std::vector<double> columns(1920, 0.0);
    std::vector<OutputPixel> out(1920);
    for (std::int32_t y = 0; y < 8; ++y) {
      ConvertRowToOutput_C(&canvas.At(0, y), out.data(), 1920);
      for (std::int32_t x = 0; x < 1920; ++x) columns[x] += c.alpha ? out[x].alpha : out[x].c0;
    }
    // Each 8 x 8 block's mean follows the exact fade within a third of a step (the 8-bit values
    // as fractions: the conversion truncates, the dither makes up for it), and from one block to
    // the next it moves by the fade's slope, not by whole steps at the edges of bands.
    const double slope = 8 * (to - from) / 1920 * (c.alpha ? 32767.0 / 255 / 128 : 256.0 / 255);
    double previous = 0;
    for (std::int32_t x0 = 0; x0 < 1920; x0 += 8) {
      double mean = 0;
      double exact = 0;
      for (std::int32_t x = x0; x < x0 + 8; ++x) {
        const double t = (x + 0.5) / 1920;
        mean += columns[x] / 64;
        // alpha >> 7 and c * 256 / alpha, without their truncation
        exact += std::min(255.0, (c.alpha ? 32767.0 / 255 / 128 : 256.0 / 255) *
                                     ((1 - t) * from + t * to)) /
                 8;
      }
      EXPECT_NEAR(mean, exact, 0.34) << "pixels " << x0 << " to " << x0 + 7;
      if (x0 > 0 && !c.alpha) {
        EXPECT_NEAR(mean - previous, slope, 0.3) << "pixels " << x0 << " to " << x0 + 7;
      }
      previous = mean;
    }
  }
}

TEST_F(GradientFillTest, EveryKernelChoiceDrawsTheSameBytes) {
  // Each kind of gradient, each spread, opaque and translucent, in shapes of odd sizes at odd
  // places (runs and edge cells of every length), over a background, drawn twice (the second
  // draw takes what the first kept) and once more a pixel further, under each choice of
  // kernels: the bytes of the _C kernels.
  struct Case {
    std::int32_t kind;
    std::array<std::int32_t, 5> geometry;
  };
  const Case cases[] = {
      {0, {0, 0, kOne, 0, 0}},                                  // across
      {0, {0, 0, 0, kOne, 0}},                                  // down
      {0, {0, 0, kOne, kOne, 0}},                               // corner to corner
      {0, {kOne / 2, 0, kOne / 3, 5 * kOne, 0}},                // steep: rows far apart
      {0, {-kOne, kOne / 4, 2 * kOne, -kOne / 8, 0}},           // beyond the box
      {1, {kOne / 2, kOne / 2, kOne / 2, kOne / 2, kOne / 2}},  // no focus
      {1, {kOne / 2, kOne / 2, kOne / 3, kOne / 4, kOne / 3}},  // a focus
      {1, {kOne / 2, kOne / 2, 0, kOne / 2, kOne / 2}},         // the focus at the edge
      {1, {kOne / 3, kOne / 2, kOne, kOne, kOne / 5}},          // the focus moved inside
  };
  const std::vector<StopRecord> opaque = {
      {0, 0xFF102030}, {kOne / 3, 0xFF102030}, {kOne / 2, 0xFFF0E0D0}, {kOne, 0xFF6FA8DC}};
  const std::vector<StopRecord> translucent = {
      {kOne / 8, 0xFF0E1A33}, {kOne / 2, 0xA01F4E8C}, {kOne / 2, 0xFFFFFFFF}, {kOne, 0x006FA8DC}};
  writer::RecordBuilder records;
  LONG drawId = 0;
  for (const Case& c : cases) {
    for (std::int32_t spread = 0; spread < 3; ++spread) {
      for (const auto* stops : {&opaque, &translucent}) {
        records.Bytes(GradientRecord(++drawId, 0, c.kind, spread, c.geometry, *stops).bytes());
      }
    }
  }
  const struct {
    LONG type;
    RECT rect;
  } shapes[] = {{2, {3, 1, 80, 46}}, {7, {-7, 5, 60, 58}}, {3, {11, 2, 72, 39}}};
  // A new engine each time, so that nothing made under one choice is drawn under another.
  auto draw = [&](GuardedCanvas& canvas) {
    auto engine = Engine(records);
    for (std::int32_t y = 0; y < canvas.height(); ++y) {
      for (std::int32_t x = 0; x < canvas.width(); ++x) {
        const auto a = static_cast<std::uint16_t>((x * 613 + y * 97) & 0x7FFF);
        canvas.At(x, y) = {static_cast<std::uint16_t>(a / 3), static_cast<std::uint16_t>(a / 2), a,
                           a};
      }
    }
    for (LONG id = 1; id <= drawId; ++id) {
      for (const auto& shape : shapes) {
        for (int pass = 0; pass < 3; ++pass) {
          // The third draw one pixel further: a radial gradient dithers the entries it keeps.
          const LONG by = pass == 2 ? 1 : 0;
          const RECT rect{shape.rect.left + by, shape.rect.top + by, shape.rect.right + by,
                          shape.rect.bottom + by};
          if (DrawShape(engine.Get(), shape.type, rect, id, canvas) != S_OK) return false;
        }
      }
    }
    return true;
  };
  GuardedCanvas reference(83, 61);
  {
    ScopedEngineKernels c(EngineFeatureMasks().front().second);
    ASSERT_TRUE(draw(reference));
  }
  for (const auto& [name, mask] : EngineFeatureMasks()) {
    SCOPED_TRACE(name);
    ScopedEngineKernels scoped(mask);
    GuardedCanvas canvas(83, 61);
    ASSERT_TRUE(draw(canvas));
    for (std::int32_t y = 0; y < 61; ++y) {
      for (std::int32_t x = 0; x < 83; ++x) {
        ASSERT_TRUE(Same(canvas.At(x, y), reference.At(x, y)))
            << x << "," << y << ": " << Show(canvas.At(x, y)) << " expected "
            << Show(reference.At(x, y));
      }
    }
    EXPECT_TRUE(canvas.Premultiplied());
    EXPECT_TRUE(canvas.GuardsIntact());
  }
}

TEST_F(GradientFillTest, TranslucentFillsOverContentAreTheirColoursCompositedOverIt) {
  // A translucent gradient along x, corner to corner and reflected, in a circle and a rounded
  // rectangle whose rows start and end at other places (rows a dither period apart composited
  // in one pass share only part of their sources), and across the canvas's edges: drawn over
  // content (from the rows the draw over transparent black made), each pixel is over(content,
  // the pixel drawn over transparent black), with every kernel choice.
  const std::array<std::int32_t, 5> geometries[] = {
      {0, 0, kOne, 0, 0}, {0, 0, kOne, kOne, 0}, {0, 0, kOne / 2, kOne / 2, 0}};
  writer::RecordBuilder records;
  LONG drawId = 0;
  for (const auto& geometry : geometries) {
    ++drawId;
    const std::int32_t spread = drawId == 3 ? 2 : 0;  // the one to the middle reflected
    records.Bytes(GradientRecord(drawId, 0, 0, spread, geometry,
                                 {{0, 0xFF0E1A33}, {kOne * 3 / 5, 0xA01F4E8C}, {kOne, 0x006FA8DC}})
                      .bytes());
  }
  const struct {
    LONG type;
    RECT rect;
  } shapes[] = {{7, {5, 3, 69, 67}}, {3, {-9, 40, 75, 93}}, {7, {30, 30, 101, 101}}};
  constexpr std::int32_t kWidth = 90;
  constexpr std::int32_t kHeight = 90;
  auto content = [](GuardedCanvas& canvas) {
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        const auto a = static_cast<std::uint16_t>((x * 613 + y * 97) & 0x7FFF);
        canvas.At(x, y) = {static_cast<std::uint16_t>(a / 3), static_cast<std::uint16_t>(a / 2), a,
                           a};
      }
    }
  };
  for (const auto& [name, mask] : EngineFeatureMasks()) {
    ScopedEngineKernels scoped(mask);
    auto engine = Engine(records);
    for (LONG id = 1; id <= drawId; ++id) {
      for (const auto& shape : shapes) {
        SCOPED_TRACE(testing::Message() << name << " drawId " << id << " shape " << shape.type
                                        << " at " << shape.rect.left);
        GuardedCanvas alone(kWidth, kHeight);
        GuardedCanvas over(kWidth, kHeight);
        content(over);
        for (int pass = 0; pass < 2; ++pass) {
          GuardedCanvas& canvas = pass == 0 ? alone : over;
          ASSERT_EQ(DrawShape(engine.Get(), shape.type, shape.rect, id, canvas), S_OK);
        }
        GuardedCanvas expected(kWidth, kHeight);
        content(expected);
        for (std::int32_t y = 0; y < kHeight; ++y) {
          engine::CompositeRowSources_C(&expected.At(0, y), &alone.At(0, y), kWidth, 0x7FFF);
        }
        for (std::int32_t y = 0; y < kHeight; ++y) {
          for (std::int32_t x = 0; x < kWidth; ++x) {
            ASSERT_TRUE(Same(over.At(x, y), expected.At(x, y)))
                << x << "," << y << ": " << Show(over.At(x, y)) << " expected "
                << Show(expected.At(x, y));
          }
        }
        EXPECT_TRUE(over.GuardsIntact());
      }
    }
  }
}

TEST_F(GradientFillTest, OutlinesAndVectorListsTakeGradientsToo) {
  writer::RecordBuilder records;
  // A white fill with an outline of 4 pixels from red (left) to blue (right).
  records.Bytes(ShapeStyleRecord(1, 0xFFFFFFFF, 0, 4 * 64, 0, 0).bytes());
  records.Bytes(
      GradientRecord(1, 1, 0, 0, {0, 0, kOne, 0, 0}, {{0, 0xFFFF0000}, {kOne, 0xFF0000FF}})
          .bytes());
  // A vector list (a triangle) filled by drawId 2's vertical gradient.
  records.Bytes(
      GradientRecord(2, 0, 0, 0, {0, 0, 0, kOne, 0}, {{0, 0xFF000000}, {kOne, 0xFF00FF00}})
          .bytes());
  writer::RecordBuilder list;
  list.I32(5).U32(0).I32(0).I32(10).I32(10);
  list.I32(0).I32(0).I32(0).I32(1).I32(10).I32(0).I32(1).I32(0).I32(10).I32(4);
  records.Record(7102, list);
  auto engine = Engine(records);
  GuardedCanvas canvas(100, 60);
  ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{0, 0, 100, 40}, 1, canvas), S_OK);
  EXPECT_GT(canvas.At(1, 20).c2, 0x7000);  // the outline's left side: red
  EXPECT_LT(canvas.At(1, 20).c0, 0x1000);
  EXPECT_GT(canvas.At(98, 20).c0, 0x7000);  // its right side: blue
  EXPECT_EQ(canvas.At(50, 20).c1, 0x7FFF);  // the fill: white
  RECT* draw = canvas.Draw();
  RECT rect{0, 40, 20, 60};
  ASSERT_EQ(engine->RenderVectorList(draw, &rect, draw, 5, 2, canvas.Buffer(), canvas.PixelCount()),
            S_OK);
  EXPECT_LT(canvas.At(1, 41).c1, 0x1000);  // near the top: black
  EXPECT_GT(canvas.At(1, 57).c1, 0x6000);  // near the bottom: green
  EXPECT_EQ(canvas.At(18, 58).alpha, 0);   // outside the triangle
  EXPECT_TRUE(canvas.Premultiplied());
  EXPECT_TRUE(canvas.GuardsIntact());
}

}  // namespace
}  // namespace trelm::enginetest
