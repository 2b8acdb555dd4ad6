// Fault injection through the reference engine: the shipped examples, scaled down, drawn with the
// reference engine registered in this process, whole and in bands of a few heights, after a
// first draw (as a host draws frame after frame) and straight after a fresh load; the n-th
// allocation of the draw fails, for every n the draw reaches.
//
// What the draw gives: E_OUTOFMEMORY, with the output untouched, when an allocation of its own
// fails (the intermediate buffer, a page text, the effect path); S_OK when one of the engine's
// fails, since an element, a band or an effect that runs out of memory is drawn without and the
// draw goes on (the image may then lack it). Either way nothing is lost: the next clean draw
// gives the reference image, the bytes live after it are those before the failed draw (what the
// caches keep is the same once a clean draw has filled them again), and once the region is
// released no engine is left alive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/reference_engine.h"
#include "platform/class_object_registration.h"
#include "platform/com_ptr.h"
#include "platform/hresult_text.h"
#include "platform/plain_class_factory.h"
#include "platform/wide_string.h"
#include "region/region.h"
#include "render/draw_region.h"
#include "tests/engine/example_region.h"
#include "tests/engine/image_encoding.h"
#include "tests/hardening/alloc_tracker.h"
#include "tests/hardening/chosen_band_rows.h"
#include "tests/support/temp_files.h"
#include "tools/writer/region_writer.h"

namespace trelm::hardening {
namespace {

using nlohmann::json;

// Divides every length of an example's description (canvas, rectangles, font sizes, stroke and
// corner sizes, the effect's offset and blur) by `k`, so that a sweep of thousands of draws
// stays fast. Gradients and vector lists are relative to their boxes.
void Shrink(json& d, int k) {
  auto scale = [k](json& value, int least) {
    if (value.is_number()) value = std::max(least, value.get<int>() / k);
  };
  scale(d["region"]["width"], 1);
  scale(d["region"]["height"], 1);
  for (json& object : d["objects"]["objects"]) {
    for (json& side : object["rect"]) side = side.get<int>() / k;
    if (!object.contains("pages")) continue;
    for (json& page : object["pages"]) {
      for (json& paragraph : page["paragraphs"]) scale(paragraph["value3202"], 6);
    }
  }
  for (json& style : d["engine"]["shapeStyles"]) {
    for (const char* length : {"cornerRadius", "strokeWidth", "lineThickness"}) {
      if (style.contains(length)) scale(style[length], 1);
    }
  }
  json& effect = d["engine"]["effect"];
  for (const char* length : {"shadowDx", "shadowDy", "blurRadius"}) {
    if (effect.contains(length)) effect[length] = effect[length].get<int>() / k;
  }
}

struct EngineCase {
  const char* name;
  const char* example;
  bool images;  // the example's image files written beside the region file
};

// A 240 x 135 canvas each. The photo lower third's plates are a gradient (drawn whole, with the
// texts recorded before it) between recorded elements, its headshot a JPEG and its logo a PNG
// (decoded, placed and kept by the image cache), both drawn whole as well.
const EngineCase kCases[] = {
    {"lower third with shapes, texts and the drop shadow", "lower-third.json", false},
    {"title card with the glow", "title-card.json", false},
    {"lower third with gradient and image fills between recorded elements",
     "lower-third-photo.json", true},
};

// The photo lower third's images, small: the headshot that its text box names (as a JPEG), and
// the logo (a PNG with alpha).
void WriteImages(json& d, const testsupport::TempDir& dir) {
  for (json& object : d["objects"]["objects"]) {
    if (object["type"] != "textbox") continue;
    json& strings = object["pages"][0]["paragraphs"][0]["strings"];
    if (strings[0] == "guest-a.png") strings[0] = "guest-b.jpg";
  }
  testsupport::WriteFile(dir.File("guest-b.jpg"),
                         enginetest::EncodeJpeg(24, 30, enginetest::TestPicture(24, 30, false)));
  testsupport::WriteFile(dir.File("logo.png"),
                         enginetest::EncodePng(20, 20, enginetest::TestPicture(20, 20, true),
                                               enginetest::PngKind::Rgba8));
}
constexpr int kShrink = 8;

// The bands' rows of each way of drawing; 0: drawn whole (the canvases are far below the size
// from which draws are banded by themselves). 4 is less than the shadow's reach below a band.
// A cold draw, which loads the file for every allocation, is swept whole and in the smaller
// bands only, to keep the sweep to seconds.
struct Way {
  const char* name;
  std::int32_t rows;
};
constexpr Way kWays[] = {{"whole", 0}, {"bands of 4 rows", 4}, {"bands of 32 rows", 32}};
constexpr std::size_t kColdWays = 2;

class EngineFaultInjection : public ::testing::TestWithParam<EngineCase> {
 protected:
  // The reference engine's factory, made without the module lock that the shipped factory
  // takes, so that ReferenceEngineCanUnload tells whether an engine is alive.
  static void SetUpTestSuite() {
    ComPtr<IClassFactory> factory;
    factory.Attach(new com::PlainClassFactory<IRenderEngine>(&engine::CreateReferenceEngine));
    s_registration = new com::ClassObjectRegistration(CLSID_RenderEngine, factory.Get());
  }
  static void TearDownTestSuite() {
    delete s_registration;
    s_registration = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(S_OK, s_registration->result());
    json description = enginetest::Example(GetParam().example);
    Shrink(description, kShrink);
    if (GetParam().images) WriteImages(description, m_dir);
    const std::filesystem::path file = m_dir.File("region.rgn");
    const std::u8string utf8 = file.u8string();
    writer::WriteRegionFile(std::string(utf8.begin(), utf8.end()), description);
    m_path = testsupport::ToWide(file);
    ASSERT_EQ(S_OK, Load(m_region));
    m_bytes = static_cast<std::size_t>(m_region.width) * m_region.height * 4;
    ASSERT_GT(m_bytes, 0u);
    // The reference: the image drawn whole, with nothing failing.
    m_reference.assign(m_bytes, 0);
    ASSERT_EQ(S_OK, DrawRegion(m_region, m_reference.data(), false));
    ASSERT_NE(std::vector<BYTE>(m_bytes, 0), m_reference) << "the example drew nothing";
  }

  // A fresh load of the file that SetUp wrote.
  HRESULT Load(CRgnRegion& region) { return region.Load(m_path.c_str()); }

  // Draws `region` with nothing failing; true when it gives the reference image.
  bool DrawsTheReference(CRgnRegion& region) {
    std::vector<BYTE> out(m_bytes, 0x5A);
    return DrawRegion(region, out.data(), false) == S_OK && out == m_reference;
  }

  struct Tally {
    std::uint64_t points = 0;
    std::map<HRESULT, int> results;
    int imagesWithout = 0;  // S_OK, with something left out
  };

  // One draw into a fresh output with the n-th allocation failing.
  struct Failed {
    bool reached = false;  // else the draw got through without reaching it
    HRESULT hr = E_UNEXPECTED;
    bool wroteOnFailure = false;  // a failed draw wrote into the output
    bool sameImage = false;
  };
  Failed DrawFailing(CRgnRegion& region, std::uint64_t n) {
    std::vector<BYTE> out(m_bytes, 0xA5);
    BeginAllocationWindow(n);
    Failed draw;
    draw.hr = DrawRegion(region, out.data(), false);
    draw.reached = EndAllocationWindow().failed;
    draw.sameImage = out == m_reference;
    draw.wroteOnFailure = FAILED(draw.hr) && out != std::vector<BYTE>(m_bytes, 0xA5);
    return draw;
  }

  // The checks of a draw that reached its failing allocation and of what came after it (the
  // next clean draw gave the image; the live bytes before the failed draw and after the clean
  // one), and its count in the tally. (The tally and the failure messages allocate: the caller
  // reads the live bytes first.)
  static void Check(const Failed& draw, bool recovered, std::int64_t before, std::int64_t after,
                    Tally& tally) {
    ++tally.results[draw.hr];
    EXPECT_TRUE(draw.hr == S_OK || draw.hr == E_OUTOFMEMORY) << HresultText(draw.hr);
    EXPECT_FALSE(draw.wroteOnFailure) << "a failed draw wrote into the output";
    if (draw.hr == S_OK && !draw.sameImage) ++tally.imagesWithout;
    EXPECT_TRUE(recovered) << "the draw after the failure differs";
    EXPECT_EQ(before, after) << "bytes not given back";
  }
  // The run that failed nothing: the image, and the number of allocations the draw made.
  static void CheckComplete(const Failed& draw, std::uint64_t n, Tally& tally) {
    EXPECT_EQ(HresultText(S_OK), HresultText(draw.hr));
    EXPECT_TRUE(draw.sameImage) << "the draw that failed nothing differs";
    tally.points = n - 1;
    EXPECT_GT(tally.points, 0u);
  }

  static void Report(const std::string& what, const Tally& tally) {
    std::printf("fault-injection allocations/%s: %llu points;", what.c_str(),
                static_cast<unsigned long long>(tally.points));
    for (const auto& [hr, count] : tally.results) {
      std::printf(" %s x%d", HresultText(hr).c_str(), count);
    }
    std::printf(" (%d images without an element or effect)\n", tally.imagesWithout);
  }

  static com::ClassObjectRegistration* s_registration;
  testsupport::TempDir m_dir;
  WideString m_path;
  CRgnRegion m_region;
  std::size_t m_bytes = 0;
  std::vector<BYTE> m_reference;
};

com::ClassObjectRegistration* EngineFaultInjection::s_registration = nullptr;

// After a first draw: every allocation of the next draw fails once.
TEST_P(EngineFaultInjection, EveryAllocationOfAWarmDraw) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const ChosenBandRows rows(way.rows);
    // Twice: the caches are filled, and the bands give the bytes of the whole draw.
    ASSERT_TRUE(DrawsTheReference(m_region));
    ASSERT_TRUE(DrawsTheReference(m_region));
    Tally tally;
    for (std::uint64_t n = 1;; ++n) {
      const std::int64_t before = LiveBytes();
      const Failed draw = DrawFailing(m_region, n);
      // Nothing of the failed draw stays behind: the next draw gives the image, and what it
      // leaves allocated is what a clean draw left before.
      const bool recovered = DrawsTheReference(m_region) && DrawsTheReference(m_region);
      const std::int64_t after = LiveBytes();
      if (!draw.reached) {
        CheckComplete(draw, n, tally);
        break;
      }
      SCOPED_TRACE("allocation " + std::to_string(n));
      Check(draw, recovered, before, after, tally);
      if (HasFailure()) break;
    }
    Report(std::string("warm draw, ") + way.name + ", " + GetParam().name, tally);
  }
  m_region.Reset();
  EXPECT_TRUE(engine::ReferenceEngineCanUnload()) << "an engine is left alive";
}

// Straight after a fresh load, when the draw fills the engine's caches (glyphs, layouts, images,
// the record's room) for the first time: every allocation of that draw fails once. The region is
// then released, and every byte and the engine with it.
TEST_P(EngineFaultInjection, EveryAllocationOfAColdDraw) {
  m_region.Reset();
  for (std::size_t w = 0; w < kColdWays; ++w) {
    const Way& way = kWays[w];
    SCOPED_TRACE(way.name);
    const ChosenBandRows rows(way.rows);
    Tally tally;
    for (std::uint64_t n = 1;; ++n) {
      const std::int64_t before = LiveBytes();
      Failed draw;
      bool recovered = false;
      HRESULT loaded;
      {
        CRgnRegion region;
        loaded = Load(region);
        if (loaded == S_OK) {
          draw = DrawFailing(region, n);
          recovered = DrawsTheReference(region);
        }
      }
      const std::int64_t after = LiveBytes();
      const bool unloadable = engine::ReferenceEngineCanUnload();
      ASSERT_EQ(S_OK, loaded);
      if (!draw.reached) {
        CheckComplete(draw, n, tally);
        break;
      }
      SCOPED_TRACE("allocation " + std::to_string(n));
      Check(draw, recovered, before, after, tally);
      EXPECT_TRUE(unloadable) << "an engine is left alive";
      if (HasFailure()) break;
    }
    Report(std::string("cold draw, ") + way.name + ", " + GetParam().name, tally);
  }
}

std::string CaseName(const ::testing::TestParamInfo<EngineCase>& info) {
  std::string name;
  for (const char* p = info.param.example; *p && *p != '.'; ++p) {
    if (*p != '-') name.push_back(*p);
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Examples, EngineFaultInjection, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace trelm::hardening
