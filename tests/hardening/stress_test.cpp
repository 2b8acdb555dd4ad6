// Concurrency stress: many threads on many objects (each its own object: load, replace, draw,
// release, over and over), and many threads on one object. Separate objects share only the
// process-wide tables (class table, row blend routine, grid pattern) and the text's font bytes,
// so their images must match those of a single-threaded run exactly. Calls on one object are
// serialised by the object's own lock, so every call on the shared object sees a whole region and
// answers as it would alone. Bounded in iterations; run under ThreadSanitizer by the tsan preset.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "component/trelm_region_obj.h"
#include "engine/text/cache_budget.h"
#include "engine/text/font_bytes.h"
#include "engine/text/text_renderer.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "region/region.h"
#include "render/draw_region.h"
#include "render/pixel_formats.h"
#include "tests/engine_text/text_canvas.h"
#include "tests/engine_text/text_page.h"
#include "tests/hardening/painting_engine.h"
#include "tests/hardening/rich_region.h"
#include "tests/hardening/temp_file.h"
#include "tests/support/recording_engine.h"

namespace trelm::hardening {
namespace {

constexpr int kThreads = 8;
constexpr int kIterations = 100;
constexpr std::size_t kImageBytes = static_cast<std::size_t>(kRichWidth) * kRichHeight * 4;

ComPtr<ITrelmRegionObj> NewObject() {
  ComPtr<ITrelmRegionObj> obj;
  CTrelmRegionObj::CreatorClass::CreateInstance(
      nullptr, IID_ITrelmRegionObj, reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf()));
  return obj;
}

// Collects the first failure of any thread, for the main thread to report.
class Failures {
 public:
  void Add(const std::string& what) {
    if (!m_any.exchange(true)) m_first = what;
  }
  bool any() const { return m_any.load(); }
  const std::string& first() const { return m_first; }

 private:
  std::atomic<bool> m_any{false};
  std::string m_first;
};

// One iteration of a host on its own object: load, list, replace text box `variant % 2`, set the
// grid to `variant & 1`... and draw. Returns the image, or an empty vector after a failure.
std::vector<BYTE> HostIteration(const TempFile& file, int variant, Failures& failures) {
  ComPtr<ITrelmRegionObj> obj = NewObject();
  if (!obj) {
    failures.Add("CreateInstance failed");
    return {};
  }
  Bstr path(SysAllocString(file.widePath()));
  if (obj->LoadRegion(path.get()) != S_OK) {
    failures.Add("LoadRegion failed");
    return {};
  }
  LONG count = 0;
  if (obj->GetTextBoxCount(&count) != S_OK || count != kRichTextBoxes) {
    failures.Add("GetTextBoxCount");
    return {};
  }
  Bstr text(SysAllocString(variant % 4 < 2 ? OLESTR("stress one") : OLESTR("stress two")));
  if (obj->SetNewTextByIndex(variant % 2, text.get()) != S_OK) failures.Add("SetNewTextByIndex");
  BSTR id = nullptr;
  if (obj->GetIDByIndex(variant % 2, &id) != S_OK) failures.Add("GetIDByIndex");
  Bstr idHolder(id);
  BSTR back = nullptr;
  const HRESULT got = obj->GetCurrentTextByID(id, &back);
  Bstr backHolder(back);
  const UINT length = SysStringLen(back);
  if (got != S_OK || length != text.length() || !std::equal(back, back + length, text.get())) {
    failures.Add("GetCurrentTextByID did not give the text set");
  }
  obj->SetFillGrid(variant & 1);
  std::vector<BYTE> image(kImageBytes);
  if (obj->Draw(image.data(), static_cast<LONG>(image.size()), 1) != S_OK) failures.Add("Draw");
  return image;
}

class Stress : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, m_engine.result());
    for (int t = 0; t < kThreads; ++t) {
      m_files.push_back(std::make_unique<TempFile>("stress-" + std::to_string(t)));
      ASSERT_TRUE(m_files.back()->Write(writer::SerializeRegionFile(RichRegionStreams())));
    }
  }

  ScopedPaintingEngine m_engine;
  std::vector<std::unique_ptr<TempFile>> m_files;
};

TEST_F(Stress, ManyThreadsOnManyObjects) {
  // The images of the four variants, drawn alone.
  Failures failures;
  std::vector<std::vector<BYTE>> expected;
  for (int variant = 0; variant < 4; ++variant) {
    expected.push_back(HostIteration(*m_files[0], variant, failures));
  }
  ASSERT_FALSE(failures.any()) << failures.first();
  ASSERT_NE(expected[0], expected[1]) << "the variants must differ for the comparison to mean much";

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIterations; ++i) {
        const int variant = (t + i) % 4;
        const std::vector<BYTE> image =
            HostIteration(*m_files[static_cast<std::size_t>(t)], variant, failures);
        if (image != expected[static_cast<std::size_t>(variant)]) mismatches.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(failures.any()) << failures.first();
  EXPECT_EQ(0, mismatches.load()) << "images differ from those drawn alone";
  EXPECT_EQ(0, LiveEngines());
}

TEST_F(Stress, ManyThreadsOnOneObject) {
  ComPtr<ITrelmRegionObj> obj = NewObject();
  ASSERT_TRUE(obj);
  Bstr path(SysAllocString(m_files[0]->widePath()));
  ASSERT_EQ(S_OK, obj->LoadRegion(path.get()));

  Failures failures;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<BYTE> image(kImageBytes);
      Bstr text(SysAllocString(OLESTR("shared")));
      Bstr title(SysAllocString(OLESTR("Title")));
      for (int i = 0; i < kIterations; ++i) {
        // Each thread runs every method, in an order of its own.
        switch ((t + i) % 7) {
          case 0:
            if (obj->LoadRegion(path.get()) != S_OK) failures.Add("LoadRegion");
            break;
          case 1: {
            LONG w = 0;
            LONG h = 0;
            if (obj->GetRegionSize(&w, &h) != S_OK || w != kRichWidth || h != kRichHeight) {
              failures.Add("GetRegionSize");
            }
            break;
          }
          case 2: {
            LONG count = 0;
            if (obj->GetTextBoxCount(&count) != S_OK || count != kRichTextBoxes) {
              failures.Add("GetTextBoxCount");
            }
            break;
          }
          case 3: {
            BSTR id = nullptr;
            BSTR current = nullptr;
            if (obj->GetIDByIndex(i % 2, &id) != S_OK) failures.Add("GetIDByIndex");
            if (obj->GetCurrentTextByIndex(i % 2, &current) != S_OK) {
              failures.Add("GetCurrentTextByIndex");
            }
            SysFreeString(id);
            SysFreeString(current);
            break;
          }
          case 4:
            if (obj->SetNewTextByIndex(i % 2, text.get()) != S_OK) failures.Add("SetNewText");
            if (obj->SetNewTextByID(title.get(), text.get()) != S_OK) {
              failures.Add("SetNewTextByID");
            }
            break;
          case 5: {
            BSTR current = nullptr;
            if (obj->GetCurrentTextByID(title.get(), &current) != S_OK) {
              failures.Add("GetCurrentTextByID");
            }
            SysFreeString(current);
            obj->SetFillGrid(i & 1);
            break;
          }
          default:
            if (obj->Draw(image.data(), static_cast<LONG>(image.size()), i & 1) != S_OK) {
              failures.Add("Draw");
            }
            break;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(failures.any()) << failures.first();
  obj.Reset();
  EXPECT_EQ(0, LiveEngines());
}

// Draws of large canvases on many threads at once take the process's kept intermediate buffers
// and give them back: each draw must have a buffer of its own, cleared, whatever size the draw
// before it had, so every image matches the one drawn alone. The engine reports where it wrote
// on some draws and not on others, so that both ways of clearing a buffer meet.
TEST(StressKeptBuffers, ManyThreadsDrawingLargeCanvases) {
  struct Canvas {
    std::int32_t width, height;
  };
  const Canvas canvases[] = {{640, 400}, {700, 300}, {512, 512}, {1024, 160}};
  // What the engine writes: a block whose place and colour depend on the variant.
  auto block = [](int variant, const Canvas& c) {
    const std::int32_t x0 = 13 * variant % (c.width / 2);
    const std::int32_t y0 = 7 * variant % (c.height / 2);
    return RECT{x0, y0, x0 + c.width / 3, y0 + c.height / 3};
  };
  auto paint = [&](int variant, const Canvas& c, BYTE* buffer) {
    auto* pixels = static_cast<IntermediatePixel*>(static_cast<void*>(buffer));
    const RECT r = block(variant, c);
    const auto a = static_cast<std::uint16_t>(0x2000 + 0x900 * variant);
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) {
        pixels[static_cast<std::size_t>(y) * c.width + x] = IntermediatePixel{
            static_cast<std::uint16_t>(a / 2), 0, static_cast<std::uint16_t>(a / 3), a};
      }
    }
  };
  auto draw = [&](int variant) {
    const Canvas& c = canvases[variant % 4];
    testsupport::EngineBehaviour behaviour;
    behaviour.render = [&](const testsupport::EngineCall& call, BYTE* buffer) {
      if (call.method == testsupport::EngineMethod::RenderEffectLayer) paint(variant, c, buffer);
    };
    if (variant % 3 != 0) behaviour.touched = std::vector<RECT>{block(variant, c)};
    CRgnRegion region;
    region.engine.Attach(
        new testsupport::RecordingEngine(behaviour, std::make_shared<testsupport::EngineLog>()));
    region.width = c.width;
    region.height = c.height;
    region.backgroundColor = 0x20304050;
    std::vector<BYTE> image(static_cast<std::size_t>(c.width) * c.height * 4);
    return DrawRegion(region, image.data(), variant % 2 == 0) == S_OK ? image : std::vector<BYTE>{};
  };
  constexpr int kVariants = 12;
  std::vector<std::vector<BYTE>> expected;
  for (int variant = 0; variant < kVariants; ++variant) expected.push_back(draw(variant));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kIterations / 4; ++i) {
        const int variant = (t * 5 + i) % kVariants;
        if (draw(variant) != expected[static_cast<std::size_t>(variant)]) mismatches.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, mismatches.load()) << "images differ from those drawn alone";
}

// Renderers of regions drawn on different threads load the same fonts, which the process holds
// once: the threads' renderers come and go at different moments, so that loads of a font meet
// the release of its last face on another thread. Every image matches the one drawn alone, and
// the bytes go with the last renderer.
TEST(StressFontBytes, RenderersComingAndGoingOnManyThreads) {
  using engine::text_test::RenderPage;
  using engine::text_test::TextCanvas;
  engine::text_test::TextPage page;
  page.box = RECT{0, 0, 200, 32};
  page.text = u"Stress \u6771\u4EAC \uC11C\uC6B8";
  page.size = 16;
  auto draw = [&page](engine::TextRenderer& renderer) {
    TextCanvas canvas(200, 32);
    return RenderPage(renderer, canvas.canvas(), page) == S_OK ? canvas.ToBgra8()
                                                               : std::vector<std::uint8_t>{};
  };
  std::vector<std::uint8_t> expected;
  {
    engine::TextRenderer alone;
    expected = draw(alone);
  }
  ASSERT_FALSE(expected.empty());
  const engine::FontBytesHeld before = engine::HeldFontBytes();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_ptr<engine::TextRenderer> kept;
      for (int i = 0; i < kIterations / 10; ++i) {
        // Some renderers live for one draw, some for several.
        if (!kept || (t + i) % 3 == 0) kept = std::make_unique<engine::TextRenderer>();
        if (draw(*kept) != expected) mismatches.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, mismatches.load()) << "images differ from the one drawn alone";
  EXPECT_EQ(engine::HeldFontBytes(), before);
}

// Renderers on many threads whose text caches pass the process's budgets between them: huge
// glyphs and long texts make each face and each layout cache give up entries on its own thread
// while the others count theirs in and out. Each thread's page, drawn after every huge glyph,
// matches the one drawn alone (what its layout kept is taken afresh where its face gave it up),
// and the budgets are given back with the last renderer.
TEST(StressTextCaches, RenderersPastTheBudgetsOnManyThreads) {
  using engine::text_test::RenderPage;
  using engine::text_test::TextCanvas;
  using engine::text_test::TextPage;
  auto draw = [](engine::TextRenderer& renderer, const TextPage& page) {
    TextCanvas canvas(page.box.right, page.box.bottom);
    return RenderPage(renderer, canvas.canvas(), page) == S_OK ? canvas.ToBgra8()
                                                               : std::vector<std::uint8_t>{};
  };
  TextPage page;
  page.box = RECT{0, 0, 200, 32};
  page.text = u"Budget \u6771\u4EAC";
  page.size = 16;
  std::vector<std::uint8_t> expected;
  {
    engine::TextRenderer alone;
    expected = draw(alone, page);
  }
  ASSERT_FALSE(expected.empty());
  engine::CacheBudget& glyphs = engine::GlyphCacheBudget();
  engine::CacheBudget& layouts = engine::LayoutCacheBudget();
  const std::size_t glyphsBefore = glyphs.Held();
  const std::size_t layoutsBefore = layouts.Held();
  // A full block at a huge size takes most of a megabyte; a long text some megabytes of layout.
  constexpr int kSizes = 30;
  std::u16string longText;
  for (int w = 0; w < (1 << 16); ++w) longText += u"ab ";
  constexpr int kLongTextEvery = 5;  // sizes
  constexpr int kLongTexts = kSizes / kLongTextEvery;
  constexpr int kPageEvery = 10;
  {
    // Every thread's long texts together take more than the layouts' budget.
    engine::TextRenderer alone;
    TextPage text = page;
    text.text = longText;
    draw(alone, text);
    ASSERT_GT((layouts.Held() - layoutsBefore) * kThreads * kLongTexts, layouts.bytes());
  }
  std::atomic<std::size_t> glyphPeak{0};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      engine::TextRenderer renderer;
      TextPage huge;
      huge.box = RECT{0, 0, 64, 64};
      huge.text = u"\u2588";
      TextPage text = page;
      for (int i = 0; i < kSizes; ++i) {
        huge.size = engine::TextRenderer::kMaxFontSize - (t * kSizes + i);
        draw(renderer, huge);
        const std::size_t held = glyphs.Held();
        std::size_t seen = glyphPeak.load();
        while (held > seen && !glyphPeak.compare_exchange_weak(seen, held)) {
        }
        if (i % kLongTextEvery == kLongTextEvery - 1) {
          text.text = longText + static_cast<char16_t>(u'a' + t * kLongTexts + i / kLongTextEvery);
          draw(renderer, text);
        }
        // Enough huge glyphs since the page's last draw that its face gave the page's up.
        if (i % kPageEvery == kPageEvery - 1 && draw(renderer, page) != expected) {
          mismatches.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, mismatches.load()) << "images differ from the one drawn alone";
  // The glyphs passed their budget, so that the faces gave glyphs up.
  EXPECT_GT(glyphPeak.load() - glyphsBefore, glyphs.bytes());
  EXPECT_EQ(glyphs.Held(), glyphsBefore);
  EXPECT_EQ(layouts.Held(), layoutsBefore);
}

}  // namespace
}  // namespace trelm::hardening
