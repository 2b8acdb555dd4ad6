// Image fills through RenderShape and RenderVectorList: each placement in each kind of shape,
// clipped to the shape with the antialiasing of a solid fill, the fallback colour whenever there
// is no image to draw, and photos named by the current text of a text style.
#include <gtest/gtest.h>

#include "platform/bstr.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_files.h"

namespace trelm::enginetest {
namespace {

constexpr std::int32_t kOne = 65536;
constexpr std::uint32_t kFallback = 0xFF808080;
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;

// 200 x 100: red on the left half, blue on the right.
std::vector<std::uint8_t> HalvesBmp() {
  std::vector<std::uint32_t> pixels(200 * 100);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 200 < 100 ? kRed : kBlue;
  return MakeBmp(200, 100, pixels, 24, false);
}

std::vector<std::uint8_t> SolidBmp(std::int32_t side, std::uint32_t argb) {
  return MakeBmp(side, side,
                 std::vector<std::uint32_t>(static_cast<std::size_t>(side) * side, argb), 32,
                 false);
}

enum class Colour { None, Red, Blue, Grey, Green };

Colour ColourOf(const IntermediatePixel& p) {
  if (p.alpha == 0) return Colour::None;
  if (p.alpha != 0x7FFF) return Colour::None;  // not one of the test's opaque colours
  if (p.c2 == 0x7FFF && p.c0 == 0 && p.c1 == 0) return Colour::Red;
  if (p.c0 == 0x7FFF && p.c2 == 0 && p.c1 == 0) return Colour::Blue;
  if (p.c1 == 0x7FFF && p.c0 == 0 && p.c2 == 0) return Colour::Green;
  if (p.c0 == p.c1 && p.c1 == p.c2 && p.c0 > 0x3000 && p.c0 < 0x5000) return Colour::Grey;
  return Colour::None;
}

class ImageFillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteFile(m_dir.File("halves.bmp"), HalvesBmp());
    testsupport::WriteFile(m_dir.File("green.bmp"), SolidBmp(8, 0xFF00FF00));
    testsupport::WriteFile(m_dir.File("broken.bmp"), {'B', 'M', 0, 0});
    std::filesystem::create_directory(m_dir.File("folder.bmp"));
  }

  // An engine reading `records` from a region file in the test's folder.
  ComPtr<IRenderEngine> Engine(const writer::RecordBuilder& records) {
    return EngineReading(m_dir.File("region.rgn"), records);
  }

  // The page sequence of a text box drawn with text style `style`, as the system calls it.
  static void DrawPage(IRenderEngine* engine, GuardedCanvas& canvas, LONG style, const char* text,
                       LONG colour) {
    WideString wide;
    for (const char* p = text; *p; ++p) wide += static_cast<OLECHAR>(*p);
    Bstr bstr(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
    RECT box{0, 0, canvas.width(), 20};
    engine->SetTextWidth(canvas.width());
    engine->SetTextValue3204(0);
    engine->SetTextValue3205(style);
    engine->SetTextValue3206(0);
    engine->SetText(bstr.get(), 16, colour);
    RECT* draw = canvas.Draw();
    engine->RenderText(draw, &box, draw, canvas.Buffer(), canvas.ByteCount());
    engine->EndText();
  }

  static void EndDraw(IRenderEngine* engine, GuardedCanvas& canvas) {
    Bstr none(SysAllocString(OLESTR("")));
    engine->RenderEffectLayer(canvas.Draw(), canvas.Buffer(), canvas.ByteCount(), none.get(), 0);
  }

  testsupport::TempDir m_dir;
};

TEST_F(ImageFillTest, EveryPlacementInTheObjectsRectangle) {
  // The 200 x 100 halves in a 100 x 100 rectangle at (20, 10).
  struct Case {
    const char* what;
    std::int32_t fit;
    std::int32_t alignX;
    std::int32_t alignY;
    // Colours at x = 25, 65, 115 on row 60, and at (70, 15) near the top (its left edge is where
    // the image turns from red to blue, in each placement that shows both).
    Colour left, middle, right, top;
  };
  const Case cases[] = {
      // Cover: 200 x 100 at height 100, centred: image columns 50..150 show.
      {"cover, centred", 0, kOne / 2, kOne / 2, Colour::Red, Colour::Red, Colour::Blue,
       Colour::Blue},
      {"cover, left", 0, 0, kOne / 2, Colour::Red, Colour::Red, Colour::Red, Colour::Red},
      {"cover, right", 0, kOne, kOne / 2, Colour::Blue, Colour::Blue, Colour::Blue, Colour::Blue},
      // Contain: 100 x 50 in the middle; nothing above it.
      {"contain, middle", 1, kOne / 2, kOne / 2, Colour::Red, Colour::Red, Colour::Blue,
       Colour::None},
      {"contain, top", 1, kOne / 2, 0, Colour::None, Colour::None, Colour::None, Colour::Blue},
      // Stretch: 200 x 100 squeezed into 100 x 100.
      {"stretch", 2, 0, 0, Colour::Red, Colour::Red, Colour::Blue, Colour::Blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writer::RecordBuilder records;
    records.Bytes(ShapeStyleRecord(1, kFallback, 0, 0, 0, 0).bytes());
    records.Bytes(ImageFillRecord(1, 0, 0, c.fit, c.alignX, c.alignY, "halves.bmp").bytes());
    auto engine = Engine(records);
    GuardedCanvas canvas(140, 120);
    ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{20, 10, 120, 110}, 1, canvas), S_OK);
    if (c.fit == 1 && c.alignY == 0) {
      EXPECT_EQ(ColourOf(canvas.At(25, 15)), Colour::Red);
      EXPECT_EQ(ColourOf(canvas.At(70, 15)), c.top);
      EXPECT_EQ(ColourOf(canvas.At(70, 80)), Colour::None);
    } else {
      EXPECT_EQ(ColourOf(canvas.At(25, 60)), c.left);
      EXPECT_EQ(ColourOf(canvas.At(65, 60)), c.middle);
      EXPECT_EQ(ColourOf(canvas.At(115, 60)), c.right);
      EXPECT_EQ(ColourOf(canvas.At(70, 15)), c.top);
    }
    EXPECT_EQ(canvas.At(19, 60).alpha, 0);  // outside the rectangle
    EXPECT_EQ(canvas.At(120, 60).alpha, 0);
    EXPECT_TRUE(canvas.GuardsIntact());
    EXPECT_TRUE(canvas.Premultiplied());
  }
}

TEST_F(ImageFillTest, ClippedToEachShapeWithTheCoverageOfASolidFill) {
  // An opaque image fills each shape kind exactly where the solid fill would, pixel for pixel
  // in alpha (edges included), and nowhere else. The shapes reach past the canvas's edges.
  writer::RecordBuilder records;
  records.Bytes(ShapeStyleRecord(1, kFallback, 0, 0, 20 * 64, 3 * 64).bytes());
  records.Bytes(ImageFillRecord(1, 0, 0, 0, kOne / 2, kOne / 2, "green.bmp").bytes());
  records.Bytes(ShapeStyleRecord(2, 0xFFFFFFFF, 0, 0, 20 * 64, 3 * 64).bytes());
  auto engine = Engine(records);
  for (LONG type = 2; type <= 9; ++type) {
    for (const RECT rect : {RECT{10, 5, 130, 75}, RECT{-30, -20, 60, 50}, RECT{90, 40, 170, 110}}) {
      SCOPED_TRACE(testing::Message() << "type " << type << " at " << rect.left << "," << rect.top);
      GuardedCanvas image(140, 80);
      GuardedCanvas solid(140, 80);
      ASSERT_EQ(DrawShape(engine.Get(), type, rect, 1, image), S_OK);
      ASSERT_EQ(DrawShape(engine.Get(), type, rect, 2, solid), S_OK);
      std::int32_t painted = 0;
      for (std::int32_t y = 0; y < 80; ++y) {
        for (std::int32_t x = 0; x < 140; ++x) {
          ASSERT_EQ(image.At(x, y).alpha, solid.At(x, y).alpha) << x << "," << y;
          ASSERT_EQ(image.At(x, y).c1, image.At(x, y).alpha) << x << "," << y;  // green only
          ASSERT_EQ(image.At(x, y).c0, 0) << x << "," << y;
          painted += image.At(x, y).alpha == 0x7FFF;
        }
      }
      EXPECT_GT(painted, 0);
      EXPECT_TRUE(image.GuardsIntact());
    }
  }
}

TEST_F(ImageFillTest, TheSquareKindsPlaceTheImageInTheirSquare) {
  // A circle in a wide rectangle: the halves image covers the circle's square, centred, so the
  // circle shows the image's middle (left red, right blue) undistorted.
  writer::RecordBuilder records;
  records.Bytes(ShapeStyleRecord(1, kFallback, 0, 0, 0, 0).bytes());
  records.Bytes(ImageFillRecord(1, 0, 0, 2, 0, 0, "halves.bmp").bytes());  // stretched
  auto engine = Engine(records);
  GuardedCanvas canvas(300, 100);
  ASSERT_EQ(DrawShape(engine.Get(), 7, RECT{0, 0, 300, 100}, 1, canvas), S_OK);
  // The circle spans x 100..200; stretched over its square, red is 100..150, blue 150..200.
  EXPECT_EQ(ColourOf(canvas.At(120, 50)), Colour::Red);
  EXPECT_EQ(ColourOf(canvas.At(180, 50)), Colour::Blue);
  EXPECT_EQ(canvas.At(60, 50).alpha, 0);
}

TEST_F(ImageFillTest, FallsBackToTheFillColourWhenThereIsNoImageToDraw) {
  writer::RecordBuilder records;
  const char* names[] = {"missing.bmp", "broken.bmp", "folder.bmp", "../nowhere/x.bmp"};
  LONG drawId = 1;
  for (const char* name : names) {
    records.Bytes(ShapeStyleRecord(drawId, kFallback, 0, 0, 0, 0).bytes());
    records.Bytes(ImageFillRecord(drawId, 0, 0, 0, kOne / 2, kOne / 2, name).bytes());
    ++drawId;
  }
  // An image named by a text style whose page has not been drawn, and one named by a text that
  // is no file name.
  records.Bytes(ShapeStyleRecord(10, kFallback, 0, 0, 0, 0).bytes());
  records.Bytes(ImageFillRecord(10, 1, 7, 0, kOne / 2, kOne / 2, "").bytes());
  records.Bytes(ShapeStyleRecord(11, kFallback, 0, 0, 0, 0).bytes());
  records.Bytes(ImageFillRecord(11, 1, 8, 0, kOne / 2, kOne / 2, "").bytes());
  std::vector<LONG> ids = {1, 2, 3, 4, 10, 11};
#if !defined(_WIN32)
  // A device.
  records.Bytes(ShapeStyleRecord(12, kFallback, 0, 0, 0, 0).bytes());
  records.Bytes(ImageFillRecord(12, 0, 0, 0, kOne / 2, kOne / 2, "/dev/zero").bytes());
  ids.push_back(12);
#endif
  auto engine = Engine(records);
  GuardedCanvas canvas(60, 40);
  DrawPage(engine.Get(), canvas, 8, "green.bmp\r\nsecond line", 0x00FFFFFF);
  for (const LONG id : ids) {
    SCOPED_TRACE(id);
    GuardedCanvas target(60, 40);
    ASSERT_EQ(DrawShape(engine.Get(), 7, RECT{0, 0, 60, 40}, id, target), S_OK);
    EXPECT_EQ(ColourOf(target.At(30, 20)), Colour::Grey);
  }
  // Without a fill colour, nothing at all.
  writer::RecordBuilder bare;
  bare.Bytes(ImageFillRecord(20, 0, 0, 0, kOne / 2, kOne / 2, "missing.bmp").bytes());
  bare.Bytes(ShapeStyleRecord(20, 0, 0, 0, 0, 0).bytes());
  auto other = Engine(bare);
  GuardedCanvas empty(60, 40);
  ASSERT_EQ(DrawShape(other.Get(), 2, RECT{0, 0, 60, 40}, 20, empty), S_OK);
  EXPECT_TRUE(empty.Empty());
}

TEST_F(ImageFillTest, APhotoNamedByAPageTextFollowsTheText) {
  testsupport::WriteFile(m_dir.File("guest-a.bmp"), SolidBmp(16, kRed));
  testsupport::WriteFile(m_dir.File("guest-b.bmp"), SolidBmp(16, kBlue));
  writer::RecordBuilder records;
  records.Bytes(ShapeStyleRecord(1, kFallback, 0, 0, 0, 0).bytes());
  records.Bytes(ImageFillRecord(1, 1, 9, 0, kOne / 2, kOne / 2, "").bytes());
  auto engine = Engine(records);
  auto frame = [&](const char* text, bool textFirst) {
    GuardedCanvas canvas(80, 80);
    if (textFirst) DrawPage(engine.Get(), canvas, 9, text, 0x00FFFFFF);
    // The invisible page drew nothing.
    EXPECT_TRUE(canvas.Empty());
    DrawShape(engine.Get(), 7, RECT{10, 10, 70, 70}, 1, canvas);
    if (!textFirst) DrawPage(engine.Get(), canvas, 9, text, 0x00FFFFFF);
    EndDraw(engine.Get(), canvas);
    return ColourOf(canvas.At(40, 40));
  };
  EXPECT_EQ(frame("guest-a.bmp", true), Colour::Red);
  EXPECT_EQ(frame("guest-a.bmp", true), Colour::Red);
  // The host replaces the text: the next draw shows the other photo.
  EXPECT_EQ(frame("guest-b.bmp", true), Colour::Blue);
  // An absolute name.
  const std::string absolute = Utf8(m_dir.File("guest-a.bmp"));
  EXPECT_EQ(frame(absolute.c_str(), true), Colour::Red);
  // A text that names no file: the fallback colour, and the draw goes on.
  EXPECT_EQ(frame("nobody.bmp", true), Colour::Grey);
  EXPECT_EQ(frame("", true), Colour::Grey);
  // Drawn after the shape, the page names the photo of the next draw: one frame late.
  EXPECT_EQ(frame("guest-b.bmp", false), Colour::Grey);
  EXPECT_EQ(frame("guest-b.bmp", false), Colour::Blue);
  // Pages of other styles name nothing.
  GuardedCanvas canvas(80, 80);
  DrawPage(engine.Get(), canvas, 3, "guest-a.bmp", 0x00FFFFFF);
  DrawShape(engine.Get(), 7, RECT{10, 10, 70, 70}, 1, canvas);
  EXPECT_EQ(ColourOf(canvas.At(40, 40)), Colour::Blue);
  // A new region forgets the texts.
  auto again = Engine(records);
  GuardedCanvas fresh(80, 80);
  DrawShape(again.Get(), 7, RECT{10, 10, 70, 70}, 1, fresh);
  EXPECT_EQ(ColourOf(fresh.At(40, 40)), Colour::Grey);
}

TEST_F(ImageFillTest, VectorListsTakeTheImageOfTheirDrawId) {
  writer::RecordBuilder records;
  records.Bytes(ShapeStyleRecord(1, kFallback, 0, 0, 0, 0).bytes());
  records.Bytes(ImageFillRecord(1, 0, 0, 2, 0, 0, "halves.bmp").bytes());
  writer::RecordBuilder list;  // a triangle over the whole rectangle, top left half
  list.I32(5).U32(0).I32(0).I32(10).I32(10);
  list.I32(0).I32(0).I32(0).I32(1).I32(10).I32(0).I32(1).I32(0).I32(10).I32(4);
  records.Record(7102, list);
  auto engine = Engine(records);
  GuardedCanvas canvas(100, 100);
  RECT* draw = canvas.Draw();
  RECT rect{0, 0, 100, 100};
  ASSERT_EQ(engine->RenderVectorList(draw, &rect, draw, 5, 1, canvas.Buffer(), canvas.PixelCount()),
            S_OK);
  EXPECT_EQ(ColourOf(canvas.At(10, 10)), Colour::Red);
  EXPECT_EQ(ColourOf(canvas.At(70, 10)), Colour::Blue);
  EXPECT_EQ(canvas.At(80, 80).alpha, 0);  // outside the triangle
  EXPECT_TRUE(canvas.GuardsIntact());
}

}  // namespace
}  // namespace trelm::enginetest
