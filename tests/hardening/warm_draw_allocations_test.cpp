// What the reference engine allocates while a host draws the same frame again and again: nothing,
// once the first draws have decoded the images, made the layouts and filled the caches. The
// engine sits behind a counting wrapper that opens an allocation window around each call it
// forwards, so that only the engine's own allocations count (not the pipeline's page texts and
// buffers), through the real pipeline, whole and in bands.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "component/text_box_access.h"
#include "engine/reference_engine.h"
#include "platform/class_object_registration.h"
#include "platform/com_ptr.h"
#include "platform/plain_class_factory.h"
#include "platform/plain_object.h"
#include "region/region.h"
#include "render/draw_region.h"
#include "render/engine/banded_draw.h"
#include "render/engine/touched_area.h"
#include "tests/engine/example_region.h"
#include "tests/engine/image_encoding.h"
#include "tests/hardening/alloc_tracker.h"
#include "tests/hardening/chosen_band_rows.h"
#include "tests/support/temp_files.h"
#include "tools/writer/region_writer.h"

namespace trelm::hardening {
namespace {

using nlohmann::json;

// The reference engine, each call of it counted: the allocations made inside its calls, summed.
class CountingEngine final
    : public com::PlainObject<
          com::Implements<IRenderEngine, IID_IRenderEngine>,
          com::Implements<IRenderEngineTouchedArea, IID_IRenderEngineTouchedArea>,
          com::Implements<IRenderEngineBands, IID_IRenderEngineBands>> {
 public:
  static std::uint64_t s_allocations;

  static HRESULT Create(REFIID riid, void** out) {
    ComPtr<IRenderEngine> inner;
    inner.Attach(engine::CreateReferenceEngine());
    if (!inner) return E_OUTOFMEMORY;
    ComPtr<CountingEngine> engine;
    engine.Attach(new CountingEngine(inner));
    return engine->QueryInterface(riid, out);
  }

  HRESULT STDMETHODCALLTYPE SetRegionFile(BSTR path) override {
    return Count([&] { return m_engine->SetRegionFile(path); });
  }
  HRESULT STDMETHODCALLTYPE SetTextWidth(LONG width) override {
    return Count([&] { return m_engine->SetTextWidth(width); });
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3205(LONG value) override {
    return Count([&] { return m_engine->SetTextValue3205(value); });
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3204(LONG value) override {
    return Count([&] { return m_engine->SetTextValue3204(value); });
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3206(LONG value) override {
    return Count([&] { return m_engine->SetTextValue3206(value); });
  }
  HRESULT STDMETHODCALLTYPE EndText() override {
    return Count([&] { return m_engine->EndText(); });
  }
  HRESULT STDMETHODCALLTYPE SetText(BSTR text, LONG value3202, LONG value3203) override {
    return Count([&] { return m_engine->SetText(text, value3202, value3203); });
  }
  HRESULT STDMETHODCALLTYPE RenderText(RECT* draw, RECT* box, RECT* clip, BYTE* buffer,
                                       LONG bytes) override {
    return Count([&] { return m_engine->RenderText(draw, box, clip, buffer, bytes); });
  }
  HRESULT STDMETHODCALLTYPE RenderShape(LONG type, RECT* draw, RECT* rect, RECT* clip, LONG drawId,
                                        BYTE* buffer, LONG pixels) override {
    return Count(
        [&] { return m_engine->RenderShape(type, draw, rect, clip, drawId, buffer, pixels); });
  }
  HRESULT STDMETHODCALLTYPE RenderVectorList(RECT* draw, RECT* rect, RECT* clip, LONG vectorId,
                                             LONG drawId, BYTE* buffer, LONG pixels) override {
    return Count([&] {
      return m_engine->RenderVectorList(draw, rect, clip, vectorId, drawId, buffer, pixels);
    });
  }
  HRESULT STDMETHODCALLTYPE RenderEffectLayer(RECT* draw, BYTE* buffer, LONG bytes, BSTR effectPath,
                                              LONG mode) override {
    return Count(
        [&] { return m_engine->RenderEffectLayer(draw, buffer, bytes, effectPath, mode); });
  }
  HRESULT STDMETHODCALLTYPE BeginTouchedArea() override {
    return Count([&] { return m_touched->BeginTouchedArea(); });
  }
  HRESULT STDMETHODCALLTYPE GetTouchedArea(LONG capacity, RECT* rects, LONG* count) override {
    return Count([&] { return m_touched->GetTouchedArea(capacity, rects, count); });
  }
  HRESULT STDMETHODCALLTYPE BeginBands(LONG mode) override {
    return Count([&] { return m_bands->BeginBands(mode); });
  }
  HRESULT STDMETHODCALLTYPE EndElements() override {
    return Count([&] { return m_bands->EndElements(); });
  }
  HRESULT STDMETHODCALLTYPE RowsAhead(LONG* rows) override {
    return Count([&] { return m_bands->RowsAhead(rows); });
  }
  HRESULT STDMETHODCALLTYPE DrawBand(LONG top, LONG bottom, BYTE* band) override {
    return Count([&] { return m_bands->DrawBand(top, bottom, band); });
  }
  HRESULT STDMETHODCALLTYPE EndBands() override {
    return Count([&] { return m_bands->EndBands(); });
  }

 private:
  explicit CountingEngine(const ComPtr<IRenderEngine>& engine) : m_engine(engine) {
    m_engine->QueryInterface(IID_IRenderEngineTouchedArea,
                             reinterpret_cast<void**>(m_touched.ReleaseAndGetAddressOf()));
    m_engine->QueryInterface(IID_IRenderEngineBands,
                             reinterpret_cast<void**>(m_bands.ReleaseAndGetAddressOf()));
  }

  template <typename Call>
  static HRESULT Count(const Call& call) {
    BeginAllocationWindow();
    const HRESULT hr = call();
    s_allocations += EndAllocationWindow().allocations;
    return hr;
  }

  ComPtr<IRenderEngine> m_engine;
  ComPtr<IRenderEngineTouchedArea> m_touched;
  ComPtr<IRenderEngineBands> m_bands;
};

std::uint64_t CountingEngine::s_allocations = 0;

// The counting engine's factory, registered for CLSID_RenderEngine while it lives.
class CountingEngineFactory final
    : public com::PlainObject<com::Implements<IClassFactory, IID_IClassFactory>> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return CountingEngine::Create(riid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// The lower third with a photo, its images written beside it: two headshots (JPEG) for the text
// box `photo` to name, and the logo (PNG with alpha).
json PhotoLowerThird(const testsupport::TempDir& dir) {
  testsupport::WriteFile(dir.File("guest-a.png"),
                         enginetest::EncodePng(90, 120, enginetest::TestPicture(90, 120, false),
                                               enginetest::PngKind::Rgba8));
  testsupport::WriteFile(
      dir.File("guest-b.jpg"),
      enginetest::EncodeJpeg(120, 150, enginetest::TestPicture(120, 150, false)));
  testsupport::WriteFile(dir.File("logo.png"),
                         enginetest::EncodePng(64, 64, enginetest::TestPicture(64, 64, true),
                                               enginetest::PngKind::Rgba8));
  return enginetest::Example("lower-third-photo.json");
}

// The photo lower third's logo alone: one image fill of a fixed name, without effect.
json Logo(const testsupport::TempDir& dir) {
  json d = PhotoLowerThird(dir);
  json& objects = d["objects"]["objects"];
  json logo;
  for (const json& object : objects) {
    if (object["id"] == 14) logo = object;
  }
  objects = json::array({logo});
  d["tree"]["groups"] = json::array({{{"name", "Logo"}, {"flags", 1}, {"objectId", 14}}});
  d["region"]["effectMode"] = 0;
  return d;
}

// Twenty plates, each with a gradient of its own, more than a handful of ramps.
json GradientPlates(const testsupport::TempDir& dir) {
  json d = Logo(dir);
  json objects = json::array();
  json groups = json::array();
  json styles = json::array();
  for (int i = 0; i < 20; ++i) {
    const int top = 40 + i * 50;
    objects.push_back({{"type", "rect"},
                       {"id", 100 + i},
                       {"rect", {100, top, 900, top + 40}},
                       {"drawId", 100 + i}});
    groups.push_back({{"name", "Plate " + std::to_string(i)}, {"flags", 1}, {"objectId", 100 + i}});
    char from[16];
    std::snprintf(from, sizeof from, "0xFF%02X1A33", 8 * i);
    styles.push_back({{"drawId", 100 + i},
                      {"fillGradient",
                       {{"type", "linear"},
                        {"from", {0, 0}},
                        {"to", {0, 1}},
                        {"stops", {{0, from}, {1, "0x400E1A33"}}}}}});
  }
  d["objects"]["objects"] = objects;
  d["tree"]["groups"] = groups;
  d["engine"]["shapeStyles"] = styles;
  return d;
}

// The title card of gradients: linear, reflected and radial fills and a gradient outline.
json TitleCardOfGradients(const testsupport::TempDir&) {
  return enginetest::Example("title-card-gradient.json");
}

struct Case {
  const char* name;
  json (*description)(const testsupport::TempDir&);
};
const Case kCases[] = {{"photo lower third", &PhotoLowerThird},
                       {"logo", &Logo},
                       {"twenty gradient plates", &GradientPlates},
                       {"title card of gradients", &TitleCardOfGradients}};

struct Way {
  const char* name;
  std::int32_t rows;  // 0: the pipeline's own choice
};
constexpr Way kWays[] = {{"whole", 1 << 30}, {"bands of 64 rows", 64}, {"the pipeline's bands", 0}};

class WarmDrawAllocations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ComPtr<IClassFactory> factory;
    factory.Attach(new CountingEngineFactory());
    s_registration = new com::ClassObjectRegistration(CLSID_RenderEngine, factory.Get());
  }
  static void TearDownTestSuite() {
    delete s_registration;
    s_registration = nullptr;
  }

  HRESULT Load(const json& description) {
    const std::filesystem::path file = m_dir.File("region.rgn");
    const std::u8string utf8 = file.u8string();
    writer::WriteRegionFile(std::string(utf8.begin(), utf8.end()), description);
    const HRESULT hr = m_region.Load(testsupport::ToWide(file).c_str());
    m_out.assign(static_cast<std::size_t>(m_region.width) * m_region.height * 4, 0);
    return hr;
  }

  // The engine's allocations in one draw.
  std::uint64_t Draw() {
    CountingEngine::s_allocations = 0;
    EXPECT_EQ(S_OK, DrawRegion(m_region, m_out.data(), false));
    return CountingEngine::s_allocations;
  }

  static com::ClassObjectRegistration* s_registration;
  testsupport::TempDir m_dir;
  CRgnRegion m_region;
  std::vector<BYTE> m_out;
};

com::ClassObjectRegistration* WarmDrawAllocations::s_registration = nullptr;

// The same frame again allocates nothing, whole or in bands, the images' names resolved, their
// files decoded and their placements resampled by the first draws.
TEST_F(WarmDrawAllocations, TheSameFrameAgainAllocatesNothing) {
  ASSERT_EQ(S_OK, s_registration->result());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(S_OK, Load(c.description(m_dir)));
    EXPECT_GT(Draw(), 0u) << "the first draw of a region allocates (a suspiciously quiet count)";
    for (const Way& way : kWays) {
      SCOPED_TRACE(way.name);
      const ChosenBandRows rows(way.rows);
      Draw();
      Draw();
      const std::vector<BYTE> warm = m_out;
      for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(0u, Draw()) << "frame " << frame;
      EXPECT_EQ(warm, m_out);
    }
  }
}

// A host that swaps the photo: the frame after the swap reads the new file, the frames after that
// allocate nothing again.
TEST_F(WarmDrawAllocations, ASwappedPhotoAllocatesInTheFrameAfterTheSwapOnly) {
  ASSERT_EQ(S_OK, s_registration->result());
  ASSERT_EQ(S_OK, Load(PhotoLowerThird(m_dir)));
  CRgnObject* photo = component::FindTextBox(m_region, "photo");
  ASSERT_NE(nullptr, photo);
  Draw();
  Draw();
  const std::vector<BYTE> first = m_out;
  component::ReplaceText(*photo, u"guest-b.jpg");
  EXPECT_GT(Draw(), 0u);
  const std::vector<BYTE> second = m_out;
  EXPECT_NE(first, second) << "the swap did not show";
  EXPECT_EQ(0u, Draw());
  EXPECT_EQ(0u, Draw());
  EXPECT_EQ(second, m_out);
}

// A photo's text that names no file (too long for a path, or holding a line break): once warm,
// the frame allocates nothing either.
TEST_F(WarmDrawAllocations, APhotoTextNamingNoImageAllocatesNothingOnceWarm) {
  ASSERT_EQ(S_OK, s_registration->result());
  const WideString names[] = {WideString(300, u'x') + u".jpg", WideString(u"guest-a.png\r\n")};
  for (const WideString& name : names) {
    SCOPED_TRACE(testing::PrintToString(name.size()));
    ASSERT_EQ(S_OK, Load(PhotoLowerThird(m_dir)));
    CRgnObject* photo = component::FindTextBox(m_region, "photo");
    ASSERT_NE(nullptr, photo);
    component::ReplaceText(*photo, name);
    Draw();
    Draw();
    EXPECT_EQ(0u, Draw());
    EXPECT_EQ(0u, Draw());
  }
}

}  // namespace
}  // namespace trelm::hardening
