// Shapes through RenderShape: exact-area coverage, the geometry of each kind, clipping, the
// compositing order and the premultiplied format.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <random>

#include "engine/raster/canvas.h"
#include "engine/raster/path.h"
#include "engine/raster/rasterizer.h"
#include "engine/raster/solid_painter.h"
#include "engine/raster/span_painter.h"
#include "tests/engine/engine_fixture.h"

namespace trelm::enginetest {
namespace {

// As a LONG this is -1. An engine that has read no region file takes drawId as an ARGB colour, so
// the shapes come out opaque white.
constexpr LONG kOpaqueWhite = static_cast<LONG>(0xFFFFFFFFu);

TEST(Rasterizer, HalfCoveredPixelHasHalfAlpha) {
  GuardedCanvas canvas(10, 4);
  engine::Canvas target{canvas.Pixels(), 10, 4};
  engine::Path path;
  // The arguments are the left, top, right and bottom edges, not a width and height, followed by
  // the corner radius; 0 leaves the corners square.
  path.AddRoundedRect(2.5, 0, 6.0, 4, 0);
  engine::SolidPainter white(target, engine::PaintFromArgb(0xFFFFFFFF));
  engine::Rasterizer().Fill(target, path, engine::FillRule::NonZero, white);
  // The left edge at 2.5 halves pixel 2: half of 0x7FFF is 16383.5, and the tolerance of 1 admits
  // either rounding. The right edge at 6.0 lies on a pixel border, so pixel 5 is full and pixel 6
  // gets nothing.
  for (std::int32_t y = 0; y < 4; ++y) {
    EXPECT_EQ(canvas.At(1, y).alpha, 0);
    EXPECT_NEAR(canvas.At(2, y).alpha, 0x3FFF, 1);
    EXPECT_EQ(canvas.At(3, y).alpha, 0x7FFF);
    EXPECT_EQ(canvas.At(5, y).alpha, 0x7FFF);
    EXPECT_EQ(canvas.At(6, y).alpha, 0);
  }
}

TEST(Rasterizer, FillRulesDifferOnOverlap) {
  // Two overlapping squares in the same direction: nonzero fills the overlap, even-odd leaves it.
  for (const auto rule : {engine::FillRule::NonZero, engine::FillRule::EvenOdd}) {
    GuardedCanvas canvas(12, 12);
    engine::Canvas target{canvas.Pixels(), 12, 12};
    engine::Path path;
    path.AddRoundedRect(0, 0, 8, 8, 0);
    path.AddRoundedRect(4, 4, 12, 12, 0);
    engine::SolidPainter white(target, engine::PaintFromArgb(0xFFFFFFFF));
    engine::Rasterizer().Fill(target, path, rule, white);
    EXPECT_EQ(canvas.At(1, 1).alpha, 0x7FFF);
    EXPECT_EQ(canvas.At(10, 10).alpha, 0x7FFF);
    // Pixel (6, 6) lies in both squares, so its winding number is 2: not zero, but even.
    EXPECT_EQ(canvas.At(6, 6).alpha, rule == engine::FillRule::NonZero ? 0x7FFF : 0);
  }
}

TEST(Rasterizer, SlopedEdgeCrossingTheCanvasBorderKeepsItsArea) {
  // A triangle whose left part lies off the canvas: what remains inside has the exact area.
  GuardedCanvas canvas(20, 20);
  engine::Canvas target{canvas.Pixels(), 20, 20};
  engine::Path path;
  // The sloped edge is x = y - 10 and enters the canvas at y = 10. The vertical edge at x = -10 is
  // wholly off the canvas but must still count: in rows 10 to 19 it opens the fill that the sloped
  // edge closes, and in the rows above the two cancel out before the left border.
  path.MoveTo(-10, 0);
  path.LineTo(10, 20);
  path.LineTo(-10, 20);
  path.Close();
  engine::SolidPainter white(target, engine::PaintFromArgb(0xFFFFFFFF));
  engine::Rasterizer().Fill(target, path, engine::FillRule::NonZero, white);
  // Inside the canvas: the triangle (0,10)-(10,20)-(0,20) of area 50.
  EXPECT_NEAR(canvas.AlphaArea(), 50.0, 0.05);
  EXPECT_TRUE(canvas.GuardsIntact());
}

// What a fill hands its painter, pixel by pixel, with the spans as they came.
class RecordingPainter final : public engine::SpanPainter {
 public:
  struct Span {
    std::int32_t x, y, count;
    bool run;
    std::uint16_t coverage;  // of a run
  };
  // The grid starts at -1, which no 16-bit coverage converts to, so a pixel never handed over
  // differs from one handed over with coverage 0.
  RecordingPainter(std::int32_t width, std::int32_t height)
      : m_width(width), m_coverage(static_cast<std::size_t>(width) * height, -1) {}

  void PaintRun(std::int32_t x, std::int32_t y, std::int32_t count,
                std::uint16_t coverage) override {
    spans.push_back({x, y, count, true, coverage});
    for (std::int32_t i = 0; i < count; ++i) Set(x + i, y, coverage);
  }
  void PaintCells(std::int32_t x, std::int32_t y, const std::uint16_t* coverage,
                  std::int32_t count) override {
    // The span of cells records coverage 0 as a filler; the real values go only into the grid, so
    // a comparison of spans alone does not see them.
    spans.push_back({x, y, count, false, 0});
    for (std::int32_t i = 0; i < count; ++i) Set(x + i, y, coverage[i]);
  }
  // -1 where nothing was handed over.
  std::int32_t At(std::int32_t x, std::int32_t y) const {
    return m_coverage[static_cast<std::size_t>(y) * m_width + x];
  }

  std::vector<Span> spans;
  // Set once a pixel is handed over a second time, and never cleared again.
  bool twice = false;

 private:
  // `at` throws for an index beyond the grid, but an x past the end of a row lands in the next
  // one: with width 10, (10, 0) is the cell of (0, 1). The tests that need the limits check the
  // spans themselves.
  void Set(std::int32_t x, std::int32_t y, std::uint16_t value) {
    std::int32_t& cell = m_coverage.at(static_cast<std::size_t>(y) * m_width + x);
    // The old value is looked at before it is overwritten. Coverage 0 counts as handed over too.
    twice = twice || cell >= 0;
    cell = value;
  }
  std::int32_t m_width;
  std::vector<std::int32_t> m_coverage;
};

TEST(Rasterizer, InsideOfAShapeIsOneRunBetweenEdgeCells) {
  // 2.5 .. 97.25 across, rows 1 .. 3 whole: per row one edge cell, one run of full coverage, one
  // edge cell; row 0 is covered by a quarter (top edge at 0.75) all along: one run of that.
  engine::Canvas target{nullptr, 100, 4};
  engine::Path path;
  path.AddRoundedRect(2.5, 0.75, 97.25, 4, 0);
  RecordingPainter painter(100, 4);
  // The canvas has no pixels. Fill takes its size and clip from it, and coverage reaches the
  // painter alone.
  engine::Rasterizer().Fill(target, path, engine::FillRule::NonZero, painter);
  std::vector<RecordingPainter::Span> row1;
  for (const auto& span : painter.spans) {
    if (span.y == 1) row1.push_back(span);
  }
  ASSERT_EQ(row1.size(), 3u);
  EXPECT_FALSE(row1[0].run);
  EXPECT_EQ(row1[0].x, 2);
  EXPECT_TRUE(row1[1].run);
  EXPECT_EQ(row1[1].coverage, engine::kFullCoverage);
  // Pixels 3 to 96 are fully covered, 94 in all. The lower limit of 90 lets a few full pixels
  // beside the edges come as cells.
  EXPECT_GE(row1[1].count, 90);
  EXPECT_FALSE(row1[2].run);
  // The right edge at 97.25 lies in pixel 97, so the last span ends at 98, exclusive.
  EXPECT_EQ(row1[2].x + row1[2].count, 98);
  EXPECT_NEAR(painter.At(50, 0), 0x7FFF / 4, 1);
  EXPECT_NEAR(painter.At(2, 1), 0x7FFF / 2, 1);
  EXPECT_NEAR(painter.At(97, 1), 0x7FFF / 4, 1);
  // The neighbours outside the shape are not handed over at all, not even with coverage 0.
  EXPECT_EQ(painter.At(1, 1), -1);
  EXPECT_EQ(painter.At(98, 1), -1);
}

TEST(Rasterizer, HandsOverEachPixelOnceInsideCanvasAndClip) {
  std::mt19937 random(4321);
  // Picks one of 10001 evenly spaced values, both ends included. The compiler chooses the order in
  // which a call's arguments are evaluated, so the paths may differ between builds; the checks do
  // not rely on a particular path.
  auto coordinate = [&](double low, double high) {
    return low + (high - low) * static_cast<double>(random() % 10001) / 10000.0;
  };
  for (int round = 0; round < 200; ++round) {
    const std::int32_t width = 1 + static_cast<std::int32_t>(random() % 40);
    const std::int32_t height = 1 + static_cast<std::int32_t>(random() % 30);
    engine::Canvas target{nullptr, width, height};
    // Odd rounds get a clip that may begin before the canvas, end beyond it, miss it or be empty:
    // for width 10, clipLeft runs from -2 to 11 and the clip is 0 to 11 wide. The limits below
    // therefore combine canvas and clip.
    if (round % 2) {
      target.clipLeft = static_cast<std::int32_t>(random() % (width + 4)) - 2;
      target.clipTop = static_cast<std::int32_t>(random() % (height + 4)) - 2;
      target.clipRight = target.clipLeft + static_cast<std::int32_t>(random() % (width + 2));
      target.clipBottom = target.clipTop + static_cast<std::int32_t>(random() % (height + 2));
    }
    engine::Path path;
    path.MoveTo(coordinate(-10, width + 10), coordinate(-10, height + 10));
    for (int i = 0; i < 6; ++i) {
      if (random() % 2) {
        path.LineTo(coordinate(-10, width + 10), coordinate(-10, height + 10));
      } else {
        path.QuadraticTo(coordinate(-10, width + 10), coordinate(-10, height + 10),
                         coordinate(-10, width + 10), coordinate(-10, height + 10));
      }
    }
    path.Close();
    // Every third round is even-odd while every second is clipped, so both rules run with and
    // without a clip.
    const auto rule = round % 3 ? engine::FillRule::NonZero : engine::FillRule::EvenOdd;
    RecordingPainter painter(width, height);
    engine::Rasterizer().Fill(target, path, rule, painter);
    SCOPED_TRACE(round);
    EXPECT_FALSE(painter.twice);
    std::int32_t lastY = -1;
    // One past the last pixel of the previous span. The next span in that row may touch it but not
    // overlap it.
    std::int32_t lastEnd = 0;
    for (const auto& span : painter.spans) {
      ASSERT_GT(span.count, 0);
      ASSERT_GE(span.x, std::max(0, target.clipLeft));
      ASSERT_LE(span.x + span.count, std::min(width, target.clipRight));
      ASSERT_GE(span.y, std::max(0, target.clipTop));
      ASSERT_LT(span.y, std::min(height, target.clipBottom));
      // Only runs are held to this; a zero among cells is allowed.
      if (span.run) {
        ASSERT_NE(span.coverage, 0);
      }
      // Rows top to bottom, spans left to right.
      ASSERT_GE(span.y, lastY);
      if (span.y == lastY) {
        ASSERT_GE(span.x, lastEnd);
      }
      lastY = span.y;
      lastEnd = span.x + span.count;
    }
  }
}

// Rows between the same vertical edges are painted as the first of them is, with the same runs
// and cells: a fill hands over what fills of one row each (where nothing repeats) hand over,
// for rectangles and rounded rectangles on whole and fractional coordinates, overlapping, beside
// slanted edges, edges that begin or end inside a row, both fill rules, under a clip.
TEST(Rasterizer, RepeatedRowsAreThoseOfOneRowFills) {
  std::mt19937 random(2468);
  auto coordinate = [&](double low, double high) {
    const double v = low + (high - low) * static_cast<double>(random() % 10001) / 10000.0;
    // About half the values are rounded to whole pixels, so edges fall on pixel borders as well as
    // inside pixels.
    return random() % 2 ? std::round(v) : v;
  };
  for (int round = 0; round < 300; ++round) {
    const std::int32_t width = 1 + static_cast<std::int32_t>(random() % 40);
    const std::int32_t height = 1 + static_cast<std::int32_t>(random() % 30);
    engine::Canvas target{nullptr, width, height};
    if (round % 3 == 0) {
      target.clipLeft = static_cast<std::int32_t>(random() % (width + 4)) - 2;
      target.clipTop = static_cast<std::int32_t>(random() % (height + 4)) - 2;
      target.clipRight = target.clipLeft + static_cast<std::int32_t>(random() % (width + 2));
      target.clipBottom = target.clipTop + static_cast<std::int32_t>(random() % (height + 2));
    }
    engine::Path path;
    const int shapes = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < shapes; ++i) {
      const double left = coordinate(-5, width + 5);
      const double top = coordinate(-5, height + 5);
      // Adding a width and height of 0 or more keeps the rectangle from being inverted, though it
      // may be empty or reach off the canvas.
      const double right = left + coordinate(0, width);
      const double bottom = top + coordinate(0, height);
      path.AddRoundedRect(left, top, right, bottom, random() % 3 ? 0 : coordinate(0, 6));
    }
    // A triangle in about a third of the rounds adds slanted edges, whose rows do not simply
    // repeat.
    if (random() % 3 == 0) {
      path.MoveTo(coordinate(-5, width + 5), coordinate(-5, height + 5));
      path.LineTo(coordinate(-5, width + 5), coordinate(-5, height + 5));
      path.LineTo(coordinate(-5, width + 5), coordinate(-5, height + 5));
      path.Close();
    }
    const auto rule = round % 2 ? engine::FillRule::NonZero : engine::FillRule::EvenOdd;
    RecordingPainter whole(width, height);
    engine::Rasterizer().Fill(target, path, rule, whole);
    RecordingPainter rows(width, height);
    // One rasterizer serves all the single-row fills, so anything it keeps from one fill must not
    // alter the next.
    engine::Rasterizer rowRasterizer;
    for (std::int32_t y = 0; y < height; ++y) {
      engine::Canvas row = target;
      // Narrows the clip to one row. For a row outside the original clip this yields an empty or
      // inverted range, which must paint nothing: with clipTop 5 and y = 2 the rows run from 5 to
      // at most 3.
      row.clipTop = std::max(target.clipTop, y);
      row.clipBottom = std::min(target.clipBottom, y + 1);
      rowRasterizer.Fill(row, path, rule, rows);
    }
    SCOPED_TRACE(round);
    // Equal counts are required first, because the loop indexes both lists with the same i.
    ASSERT_EQ(whole.spans.size(), rows.spans.size());
    for (std::size_t i = 0; i < whole.spans.size(); ++i) {
      const RecordingPainter::Span& a = whole.spans[i];
      const RecordingPainter::Span& b = rows.spans[i];
      ASSERT_EQ(a.x, b.x);
      ASSERT_EQ(a.y, b.y);
      ASSERT_EQ(a.count, b.count);
      ASSERT_EQ(a.run, b.run);
      ASSERT_EQ(a.coverage, b.coverage);
    }
    // Spans of cells carry no coverage of their own, so their values are compared through the
    // grids; pixels that neither fill touched are -1 in both.
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) ASSERT_EQ(whole.At(x, y), rows.At(x, y));
    }
  }
}

TEST(Shapes, SquareAndCircleAreCentredInAWideRect) {
  // These kinds are fitted into the largest centred square: in a 100 x 40 rect its side is 40 and
  // it covers columns 30 to 69, so 29 and 70 are the first that must stay empty.
  for (const LONG type : {4, 5, 7}) {
    SCOPED_TRACE(type);
    GuardedCanvas canvas(100, 40);
    auto engine = NewEngine();
    ASSERT_EQ(DrawShape(engine.Get(), type, RECT{0, 0, 100, 40}, kOpaqueWhite, canvas), S_OK);
    double cx = 0;
    double cy = 0;
    canvas.AlphaCentroid(cx, cy);
    EXPECT_NEAR(cx, 50.0, 0.01);
    EXPECT_NEAR(cy, 20.0, 0.01);
    // Nothing beyond the 40-pixel square in the middle.
    for (std::int32_t y = 0; y < 40; ++y) {
      EXPECT_EQ(canvas.At(29, y).alpha, 0);
      EXPECT_EQ(canvas.At(70, y).alpha, 0);
    }
  }
}

TEST(Shapes, SquareOnAHalfPixelCoversEdgePixelsHalf) {
  // 11 x 10: the square of side 10 starts at x = 0.5.
  GuardedCanvas canvas(11, 10);
  auto engine = NewEngine();
  ASSERT_EQ(DrawShape(engine.Get(), 4, RECT{0, 0, 11, 10}, kOpaqueWhite, canvas), S_OK);
  // The square runs from 0.5 to 10.5, which leaves half of column 0 and half of column 10 covered.
  EXPECT_NEAR(canvas.At(0, 5).alpha, 0x3FFF, 1);
  EXPECT_NEAR(canvas.At(10, 5).alpha, 0x3FFF, 1);
  EXPECT_EQ(canvas.At(5, 5).alpha, 0x7FFF);
}

TEST(Shapes, InscribedOvalHasTheEllipsesArea) {
  GuardedCanvas canvas(240, 140);
  auto engine = NewEngine();
  ASSERT_EQ(DrawShape(engine.Get(), 6, RECT{10, 10, 210, 110}, kOpaqueWhite, canvas), S_OK);
  // The rect is 200 x 100, so the half axes are 100 and 50 and the area is about 15708. One
  // percent, some 157 pixels, is allowed for the way the curve is approximated.
  const double expected = std::numbers::pi * 100 * 50;
  EXPECT_NEAR(canvas.AlphaArea(), expected, expected * 0.01);
  EXPECT_EQ(canvas.At(10, 10).alpha, 0);  // the rect's corner lies outside the oval
  EXPECT_EQ(canvas.At(110, 60).alpha, 0x7FFF);
}

TEST(Shapes, RoundedCornersAreEmptyAtTheCornerPixel) {
  for (const LONG type : {3, 5}) {
    SCOPED_TRACE(type);
    GuardedCanvas canvas(40, 40);
    auto engine = NewEngine();
    ASSERT_EQ(DrawShape(engine.Get(), type, RECT{0, 0, 40, 40}, kOpaqueWhite, canvas), S_OK);
    // Right and bottom edges are exclusive, so the last pixel each way is 39.
    for (const auto& [x, y] : {std::pair{0, 0}, {39, 0}, {0, 39}, {39, 39}}) {
      EXPECT_EQ(canvas.At(x, y).alpha, 0) << x << "," << y;
    }
    // The middle of a side lies beyond the rounding, so the shape reaches the rect's edge there
    // with full coverage.
    EXPECT_EQ(canvas.At(20, 0).alpha, 0x7FFF);
    EXPECT_EQ(canvas.At(0, 20).alpha, 0x7FFF);
    EXPECT_EQ(canvas.At(20, 20).alpha, 0x7FFF);
  }
  // The plain rectangle fills its corners.
  GuardedCanvas canvas(40, 40);
  auto engine = NewEngine();
  ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{0, 0, 40, 40}, kOpaqueWhite, canvas), S_OK);
  EXPECT_EQ(canvas.At(0, 0).alpha, 0x7FFF);
}

TEST(Shapes, LinesRunThroughTheCentre) {
  struct Case {
    LONG type;
    RECT rect;
    // The row (type 8) or column (type 9) expected full, or the two expected half.
    std::int32_t full;
    // -1 stands for no such row or column; `across` starts at 0 and never matches it.
    std::int32_t halfA;
    std::int32_t halfB;
  };
  // The line is one pixel thick when no style is given. Around centre 5.5 it covers 5.0 to 6.0,
  // exactly one row; around 5.0 it covers 4.5 to 5.5, half of two rows.
  const Case cases[] = {
      {8, RECT{0, 0, 20, 11}, 5, -1, -1},  // centre 5.5: the line fills row 5
      {8, RECT{0, 0, 20, 10}, -1, 4, 5},   // centre 5.0: rows 4 and 5 half each
      {9, RECT{0, 0, 11, 20}, 5, -1, -1},
      {9, RECT{0, 0, 10, 20}, -1, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    GuardedCanvas canvas(20, 20);
    auto engine = NewEngine();
    ASSERT_EQ(DrawShape(engine.Get(), c.type, c.rect, kOpaqueWhite, canvas), S_OK);
    // Swaps the coordinates for the vertical line, so one pair of loops checks both directions.
    auto alphaAt = [&](std::int32_t along, std::int32_t across) {
      return c.type == 8 ? canvas.At(along, across).alpha : canvas.At(across, along).alpha;
    };
    // The long side is 20 in each case, so the loops visit the whole canvas, including the part
    // beyond the rect's short side.
    const std::int32_t length = c.type == 8 ? c.rect.right : c.rect.bottom;
    for (std::int32_t i = 0; i < length; ++i) {
      for (std::int32_t across = 0; across < 20; ++across) {
        if (across == c.full) {
          EXPECT_EQ(alphaAt(i, across), 0x7FFF);
        } else if (across == c.halfA || across == c.halfB) {
          EXPECT_NEAR(alphaAt(i, across), 0x3FFF, 1);
        } else {
          EXPECT_EQ(alphaAt(i, across), 0);
        }
      }
    }
  }
}

TEST(Shapes, NothingIsWrittenOutsideTheCanvas) {
  // From INT_MIN to INT_MAX a rect is 4294967295 wide, more than a LONG holds, so sizes and
  // centres must not be worked out in 32-bit signed arithmetic.
  const RECT rects[] = {
      {-10, -10, 5, 5},
      {15, 15, 40, 40},
      {-5, 8, 25, 12},
      {30, 30, 40, 40},
      {-40, -40, -30, -30},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
      {INT_MIN, 5, INT_MIN + 10, 10},
      {INT_MAX - 10, 5, INT_MAX, 10},
      {5, INT_MIN, 10, INT_MAX},
      {10, 10, 5, 5},  // inverted
  };
  for (LONG type = 2; type <= 9; ++type) {
    for (const RECT& rect : rects) {
      SCOPED_TRACE(::testing::Message() << "type " << type << " rect " << rect.left << ","
                                        << rect.top << "," << rect.right << "," << rect.bottom);
      GuardedCanvas canvas(20, 20);
      auto engine = NewEngine();
      EXPECT_EQ(DrawShape(engine.Get(), type, rect, kOpaqueWhite, canvas), S_OK);
      EXPECT_TRUE(canvas.GuardsIntact());
      EXPECT_TRUE(canvas.Premultiplied());
    }
  }
  // A rectangle over everything fills every pixel, one wholly outside none.
  GuardedCanvas all(20, 20);
  auto engine = NewEngine();
  DrawShape(engine.Get(), 2, RECT{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, kOpaqueWhite, all);
  EXPECT_NEAR(all.AlphaArea(), 400.0, 1e-9);
  GuardedCanvas none(20, 20);
  // Column 20 is the first one beyond the canvas, so this rect only touches its border.
  DrawShape(engine.Get(), 2, RECT{20, 0, 30, 20}, kOpaqueWhite, none);
  EXPECT_TRUE(none.Empty());
}

TEST(Shapes, ClipRectangleLimitsTheDrawing) {
  GuardedCanvas canvas(20, 20);
  auto engine = NewEngine();
  RECT rect{0, 0, 20, 20};
  RECT clip{5, 6, 10, 12};
  ASSERT_EQ(engine->RenderShape(2, canvas.Draw(), &rect, &clip, kOpaqueWhite, canvas.Buffer(),
                                canvas.PixelCount()),
            S_OK);
  // The clip spans columns 5 to 9 and rows 6 to 11, which is 5 x 6 pixels. Its right and bottom
  // edges are exclusive like those of the shape's rect.
  EXPECT_NEAR(canvas.AlphaArea(), 5.0 * 6.0, 1e-9);
  EXPECT_EQ(canvas.At(5, 6).alpha, 0x7FFF);
  EXPECT_EQ(canvas.At(4, 6).alpha, 0);
  EXPECT_EQ(canvas.At(9, 11).alpha, 0x7FFF);
  EXPECT_EQ(canvas.At(10, 11).alpha, 0);
}

TEST(Shapes, LaterShapesCompositeOverEarlierOnes) {
  // Opaque red, then half-transparent blue over it; and the other way round.
  struct Order {
    LONG first;
    LONG second;
  };
  const LONG red = static_cast<LONG>(0xFFFF0000u);
  const LONG halfBlue = static_cast<LONG>(0x800000FFu);
  for (const Order order : {Order{red, halfBlue}, Order{halfBlue, red}}) {
    GuardedCanvas canvas(4, 4);
    auto engine = NewEngine();
    DrawShape(engine.Get(), 2, RECT{0, 0, 4, 4}, order.first, canvas);
    DrawShape(engine.Get(), 2, RECT{0, 0, 4, 4}, order.second, canvas);
    const IntermediatePixel& p = canvas.At(1, 1);
    if (order.first == red) {
      // 0x80 is 128 of 255. Laid over red, blue contributes about 16448 and red keeps about 16319;
      // the tolerance of 2 covers rounding in the blend.
      const double a = 128.0 / 255.0;  // blue's opacity
      EXPECT_NEAR(p.c0, a * 32767, 2);
      EXPECT_NEAR(p.c2, (1 - a) * 32767, 2);
    } else {
      EXPECT_EQ(p.c0, 0);  // opaque red hides the blue below
      EXPECT_EQ(p.c2, 0x7FFF);
    }
    // The result is opaque in both orders, since one of the two layers is.
    EXPECT_EQ(p.alpha, 0x7FFF);
  }
}

TEST(Shapes, StayPremultipliedAfterRandomDraws) {
  std::mt19937 random(12345);
  GuardedCanvas canvas(64, 48);
  auto engine = NewEngine();
  // Coordinates reach past the 64 x 48 canvas on all sides and come unsorted, so many rects are
  // cut off or inverted. The standard library decides the exact sequence, and the final checks
  // hold regardless of it.
  std::uniform_int_distribution<int> coordinate(-20, 80);
  for (int i = 0; i < 300; ++i) {
    const LONG type = 2 + static_cast<LONG>(random() % 8);
    RECT rect{coordinate(random), coordinate(random), coordinate(random), coordinate(random)};
    const auto colour = static_cast<LONG>(random());
    // The canvas is not cleared between draws, so rounding errors that lift a colour above its
    // alpha could build up until the check at the end.
    ASSERT_EQ(DrawShape(engine.Get(), type, rect, colour, canvas), S_OK);
  }
  EXPECT_TRUE(canvas.Premultiplied());
  EXPECT_TRUE(canvas.GuardsIntact());
  EXPECT_FALSE(canvas.Empty());
}

TEST(Shapes, DrawIdWithoutStorageIsTheFillColour) {
  struct Case {
    std::uint32_t argb;
    IntermediatePixel expected;
  };
  // Expected values are blue, green, red, alpha, with colours already multiplied by alpha. Opacity
  // 128 of 255 gives 16447.7 of 32767, and the exact comparison expects it rounded down to 16447
  // in both red and alpha.
  const Case cases[] = {
      {0xFF00FF00u, {0, 0x7FFF, 0, 0x7FFF}},
      {0xFF0000FFu, {0x7FFF, 0, 0, 0x7FFF}},
      {0x00FFFFFFu, {0, 0, 0, 0}},  // opacity 0: nothing
      {0x80FF0000u, {0, 0, 16447, 16447}},
  };
  for (const Case& c : cases) {
    GuardedCanvas canvas(4, 4);
    auto engine = NewEngine();
    DrawShape(engine.Get(), 2, RECT{0, 0, 4, 4}, static_cast<LONG>(c.argb), canvas);
    const IntermediatePixel& p = canvas.At(2, 2);
    EXPECT_EQ(p.c0, c.expected.c0) << std::hex << c.argb;
    EXPECT_EQ(p.c1, c.expected.c1) << std::hex << c.argb;
    EXPECT_EQ(p.c2, c.expected.c2) << std::hex << c.argb;
    EXPECT_EQ(p.alpha, c.expected.alpha) << std::hex << c.argb;
  }
}

}  // namespace
}  // namespace trelm::enginetest
