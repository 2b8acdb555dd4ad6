// Text through the engine's text operations: the page is drawn inside its box, and a text style
// from the engine storage adds its shadow.
#include <gtest/gtest.h>

#include "platform/bstr.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_files.h"

namespace trelm::enginetest {
namespace {

// DrawPage takes an engine through one whole page: width, the three numbered values, text,
// rendering, end. The drawing tests read the canvas back pixel by pixel. A style is chosen by its
// number, so the storage holding it is loaded with SetRegionFile before the page that names it.
// The last test calls RenderText directly with bad arguments and expects an untouched canvas.
void DrawPage(IRenderEngine* engine, GuardedCanvas& canvas, RECT box, LONG style) {
  EXPECT_EQ(engine->SetTextWidth(box.right - box.left), S_OK);
  EXPECT_EQ(engine->SetTextValue3204(0), S_OK);
  EXPECT_EQ(engine->SetTextValue3205(style), S_OK);
  EXPECT_EQ(engine->SetTextValue3206(0), S_OK);
  Bstr text(SysAllocString(OLESTR("Hello")));
  // The shadow test relies on this white: a black pixel can then only come from the shadow.
  EXPECT_EQ(engine->SetText(text.get(), 20, static_cast<LONG>(0xFFFFFFFFu)), S_OK);
  EXPECT_EQ(
      engine->RenderText(canvas.Draw(), &box, canvas.Draw(), canvas.Buffer(), canvas.ByteCount()),
      S_OK);
  EXPECT_EQ(engine->EndText(), S_OK);
}

bool NothingOutside(const GuardedCanvas& canvas, RECT box) {
  for (std::int32_t y = 0; y < canvas.height(); ++y) {
    for (std::int32_t x = 0; x < canvas.width(); ++x) {
      // Right and bottom are exclusive: for the box {10, 10, 110, 40}, columns 10 to 109 and rows
      // 10 to 39 are inside.
      const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      if (!inside && canvas.At(x, y).alpha) return false;
    }
  }
  return true;
}

TEST(Text, PageIsDrawnInsideItsBox) {
  GuardedCanvas canvas(120, 60);
  auto engine = NewEngine();
  const RECT box{10, 10, 110, 40};
  DrawPage(engine.Get(), canvas, box, 0);
  // Without this, a page that drew nothing would pass the containment check below.
  EXPECT_GT(canvas.AlphaArea(), 20.0);
  EXPECT_TRUE(NothingOutside(canvas, box));
  EXPECT_TRUE(canvas.Premultiplied());
  EXPECT_TRUE(canvas.GuardsIntact());
}

TEST(Text, StyleShadowIsDrawnUnderTheText) {
  testsupport::TempDir dir;
  // Shadow offsets are stored in 64ths of a pixel, so 3 px is written as 192.
  writer::RecordBuilder style;
  // Style 4: default family, shadow opaque black 3 px right and down.
  style.I32(4).I32(0).I32(0).U32(0xFF000000).I32(3 * 64).I32(3 * 64).I32(0);
  WriteEngineFile(dir.File("region.rgn"),
                  EngineStream(writer::RecordBuilder().Record(7103, style)));
  auto engine = NewEngine();
  const WideString wide = testsupport::ToWide(dir.File("region.rgn"));
  Bstr path(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
  // Without the loaded style, the comparison of the two pages would mean nothing, so the test
  // stops here.
  ASSERT_EQ(engine->SetRegionFile(path.get()), S_OK);

  const RECT box{10, 10, 110, 40};
  GuardedCanvas plain(120, 60);
  DrawPage(engine.Get(), plain, box, 0);
  GuardedCanvas shadowed(120, 60);
  DrawPage(engine.Get(), shadowed, box, 4);
  EXPECT_GT(shadowed.AlphaArea(), plain.AlphaArea() * 1.2);
  EXPECT_TRUE(NothingOutside(shadowed, box));
  // Where the shadow shows beside the white text, the pixel is dark.
  bool sawShadow = false;
  // The break below leaves only the inner loop; the flag in this condition ends the outer one.
  for (std::int32_t y = 0; y < 60 && !sawShadow; ++y) {
    for (std::int32_t x = 0; x < 120; ++x) {
      const IntermediatePixel& p = shadowed.At(x, y);
      if (plain.At(x, y).alpha == 0 && p.alpha == 0x7FFF && p.c0 == 0) {
        sawShadow = true;
        break;
      }
    }
  }
  EXPECT_TRUE(sawShadow);
}

TEST(Text, InconsistentSizesAndMissingBoxAreRefused) {
  GuardedCanvas canvas(8, 8);
  auto engine = NewEngine();
  RECT box{0, 0, 8, 8};
  // A canvas of 8 by 8 pixels at 8 bytes each needs 512 bytes, so 64 does not match the box.
  EXPECT_EQ(engine->RenderText(canvas.Draw(), &box, nullptr, canvas.Buffer(), 64), E_INVALIDARG);
  // The size is right this time, which leaves the null box as the reason for the refusal.
  EXPECT_EQ(engine->RenderText(canvas.Draw(), nullptr, nullptr, canvas.Buffer(), 512), E_POINTER);
  EXPECT_TRUE(canvas.Empty());
}

}  // namespace
}  // namespace trelm::enginetest
