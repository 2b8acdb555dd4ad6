// The reference engine's touched area: for the example templates and variants of them (every
// shape kind, vector lists, text with and without a text shadow, drop shadows thrown either way,
// glow), every pixel the engine writes in a draw lies in the rectangles it reports afterwards,
// and for a lower third those cover little of the canvas.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "region/region.h"
#include "render/draw_elements.h"
#include "render/effect_mode.h"
#include "render/engine/touched_area.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/example_region.h"
#include "tests/support/temp_files.h"

namespace trelm::enginetest {
namespace {

using nlohmann::json;

// Each variant names an example template, an edit to its JSON and a coverage limit. The test loads
// the edited template into a new region, opens a touched-area report, draws the groups and the
// effect layer into a blank buffer, then fetches the report. It turns the rectangles into a mask
// and compares that with the pixels that are no longer zero. The coverage limit is needed because
// a report of the whole canvas would pass the mask check.
struct Variant {
  const char* name;
  const char* example;
  std::function<void(json&)> change;
  double maxCoverage;  // the largest share of the canvas the reported area may cover
};

// A limit of 1.0 cannot fail, since a pixel is counted at most once; 0.2 allows 2000 pixels of a
// 100 by 100 canvas.
const Variant kVariants[] = {
    {"lower third", "lower-third.json", [](json&) {}, 0.2},
    {"lower third without effect", "lower-third.json",
     [](json& d) { d["region"]["effectMode"] = 0; }, 0.2},
    {"lower third with glow", "lower-third.json",
     [](json& d) { d["region"]["effectMode"] = "0x50000000"; }, 0.2},
    {"lower third, shadow thrown up and left", "lower-third.json",
     [](json& d) {
       // Negative offsets move the shadow left and up, so the report must reach past the shapes on
       // those sides.
       d["engine"]["effect"]["shadowDx"] = -13;
       d["engine"]["effect"]["shadowDy"] = -40;
       d["engine"]["effect"]["blurRadius"] = 3;
     },
     0.2},
    {"lower third, text shadows past the boxes", "lower-third.json",
     [](json& d) {
       // With the effect mode at 0, a drop shadow cannot widen the report and hide a text shadow
       // missing from it.
       d["region"]["effectMode"] = 0;
       for (json& style : d["engine"]["textStyles"]) {
         style["shadow"] = "0xC0000000";
         style["shadowDx"] = -30;
         style["shadowDy"] = 25;
       }
     },
     0.2},
    {"title card", "title-card.json", [](json&) {}, 1.0},
    {"title card, shadow at 40 %", "title-card.json",
     [](json& d) { d["region"]["effectMode"] = "0x22000000"; }, 1.0},
    {"news ticker", "news-ticker.json", [](json&) {}, 1.0},
};

TEST(TouchedArea, HoldsEveryPixelTheReferenceEngineWrites) {
  // Declared outside the loop, so it is in place before the first region loads and is destroyed
  // after the last one.
  ReferenceEngineRegistration registration;
  ASSERT_EQ(registration.result(), S_OK);
  testsupport::TempDir dir;
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    CRgnRegion region;
    ASSERT_EQ(LoadExample(region, dir, v.example, v.change), S_OK);
    ComPtr<IRenderEngineTouchedArea> touched;
    ASSERT_EQ(
        region.engine->QueryInterface(IID_IRenderEngineTouchedArea,
                                      reinterpret_cast<void**>(touched.ReleaseAndGetAddressOf())),
        S_OK);

    // Twice: the second draw's report is its own, not grown from the first's.
    const std::int32_t w = region.width;
    const std::int32_t h = region.height;
    std::vector<RECT> first;
    for (int draw = 0; draw < 2; ++draw) {
      // The elements start at zero, so a non-zero component later was written during this draw.
      // Widening w first keeps the product out of 32-bit arithmetic.
      std::vector<IntermediatePixel> pixels(static_cast<std::size_t>(w) * h);
      BYTE* buffer = reinterpret_cast<BYTE*>(pixels.data());
      RECT r = {0, 0, w, h};
      ASSERT_EQ(touched->BeginTouchedArea(), S_OK);
      for (const CRgnGroup& group : region.groups) ASSERT_EQ(DrawGroup(group, buffer, r), S_OK);
      const Bstr path(SysAllocString(OLESTR("")));
      // The effect layer goes into the buffer that already holds the groups, so its pixels are
      // checked too.
      region.engine->RenderEffectLayer(&r, buffer, w * h * 8, path.get(),
                                       EffectModeNumber(region.effectMode));
      RECT rects[kTouchedRectCapacity];
      // A call that succeeds without setting the count leaves -1 and fails the lower bound below.
      LONG count = -1;
      ASSERT_EQ(touched->GetTouchedArea(kTouchedRectCapacity, rects, &count), S_OK);
      ASSERT_GE(count, 1);
      // This must hold before the loop reads rects up to count.
      ASSERT_LE(count, kTouchedRectCapacity);

      // A mask counts overlapping rectangles once, where summing their areas would count the
      // overlap twice.
      std::vector<bool> inside(pixels.size(), false);
      for (LONG i = 0; i < count; ++i) {
        // Rectangles may reach past the canvas: a top of -5 starts at row 0, which keeps the index
        // inside the mask.
        for (LONG y = std::max<LONG>(rects[i].top, 0); y < std::min<LONG>(rects[i].bottom, h);
             ++y) {
          for (LONG x = std::max<LONG>(rects[i].left, 0); x < std::min<LONG>(rects[i].right, w);
               ++x) {
            inside[static_cast<std::size_t>(y) * w + x] = true;
          }
        }
      }
      std::size_t covered = 0;
      std::size_t written = 0;
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        const IntermediatePixel& p = pixels[i];
        // Colour without alpha counts as written too.
        const bool touchedPixel = p.c0 || p.c1 || p.c2 || p.alpha;
        written += touchedPixel;
        covered += inside[i];
        ASSERT_TRUE(!touchedPixel || inside[i])
            << "pixel (" << i % w << ", " << i / w << ") written outside the reported area";
      }
      // A blank draw would otherwise satisfy the mask check.
      EXPECT_GT(written, 0u);
      EXPECT_LE(static_cast<double>(covered), v.maxCoverage * static_cast<double>(pixels.size()));
      const std::vector<RECT> report(rects, rects + count);
      if (draw == 0) {
        first = report;
      } else {
        // Equal sizes make indexing first valid below; rectangles are compared by position, so
        // their order must repeat as well.
        ASSERT_EQ(report.size(), first.size());
        for (std::size_t i = 0; i < report.size(); ++i) {
          EXPECT_TRUE(report[i].left == first[i].left && report[i].top == first[i].top &&
                      report[i].right == first[i].right && report[i].bottom == first[i].bottom);
        }
      }
    }
  }
}

}  // namespace
}  // namespace trelm::enginetest
