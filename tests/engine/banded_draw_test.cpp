// The banded draw (IRenderEngineBands): the reference engine's elements recorded and drawn a band
// of rows at a time give the bytes of the immediate draw, for the exact-output scenes at every
// band height and for the example templates through the draw pipeline, whatever the bands cut
// (shapes, glyphs, gradients, images, the effect's reach). Also: what each band reports touched
// holds what it wrote; argument errors while recording; a record that outgrows its bound, a draw
// given up, an engine without the interface, failing bands and touched areas.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/effect/effect_layer.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "platform/plain_object.h"
#include "region/region.h"
#include "render/draw_region.h"
#include "render/engine/banded_draw.h"
#include "render/engine/touched_area.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/example_region.h"
#include "tests/engine/random_scene.h"
#include "tests/support/temp_files.h"

namespace trelm::enginetest {
namespace {

using nlohmann::json;

ComPtr<IRenderEngineBands> BandsOf(IRenderEngine* engine) {
  ComPtr<IRenderEngineBands> bands;
  EXPECT_EQ(engine->QueryInterface(IID_IRenderEngineBands,
                                   reinterpret_cast<void**>(bands.ReleaseAndGetAddressOf())),
            S_OK);
  return bands;
}

ComPtr<IRenderEngineTouchedArea> TouchedOf(IRenderEngine* engine) {
  ComPtr<IRenderEngineTouchedArea> touched;
  EXPECT_EQ(engine->QueryInterface(IID_IRenderEngineTouchedArea,
                                   reinterpret_cast<void**>(touched.ReleaseAndGetAddressOf())),
            S_OK);
  return touched;
}

std::vector<IntermediatePixel> PixelsOf(const GuardedCanvas& canvas) {
  std::vector<IntermediatePixel> pixels;
  for (std::int32_t y = 0; y < canvas.height(); ++y) {
    for (std::int32_t x = 0; x < canvas.width(); ++x) pixels.push_back(canvas.At(x, y));
  }
  return pixels;
}

bool Same(const IntermediatePixel& a, const IntermediatePixel& b) {
  return a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2 && a.alpha == b.alpha;
}

bool Clear(const IntermediatePixel& p) {
  return p.c0 == 0 && p.c1 == 0 && p.c2 == 0 && p.alpha == 0;
}

// The first pixel where the canvas differs from `expected`, as text; empty when none does.
std::string FirstDifference(const GuardedCanvas& canvas,
                            const std::vector<IntermediatePixel>& expected) {
  for (std::int32_t y = 0; y < canvas.height(); ++y) {
    for (std::int32_t x = 0; x < canvas.width(); ++x) {
      if (!Same(canvas.At(x, y), expected[static_cast<std::size_t>(y) * canvas.width() + x])) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
      }
    }
  }
  return {};
}

// Where each band of a draw with a shadow is handed: the buffer's first rows every time (the
// rows the band before drew below itself are moved up), at its own row of a buffer of the whole
// canvas (they are in place), or in place with every third band back at the first rows.
enum class Place { Top, InPlace, Mixed };

// Draws the recorded elements in bands of `rows`, checking that each band writes only inside
// its buffer and reports what it wrote; `canvas` receives the bands, top to bottom. The recorded
// canvas `recorded` is left alone. Without `elements` each band gets a buffer of its own rows
// (guarded, as the pipeline hands it over: all clear). With them (a draw with a shadow, whose
// bands draw rows below themselves) the bands are drawn into one buffer of the canvas's height,
// where `place` says: the rows below a band must hold `elements` (what the immediate draw's
// elements drew there, before the shadow) for the rows it keeps, RowsAhead of them, and
// everything else but the band clear; the band's rows are cleared after it, as the pipeline's
// pass clears them.
void DrawInBands(IRenderEngineBands* bands, IRenderEngineTouchedArea* touched,
                 GuardedCanvas& canvas, const GuardedCanvas& recorded, std::int32_t rows,
                 const std::vector<IntermediatePixel>* elements = nullptr,
                 Place place = Place::Top) {
  const std::int32_t w = canvas.width();
  const std::int32_t h = canvas.height();
  LONG ahead = 0;
  ASSERT_EQ(bands->RowsAhead(&ahead), S_OK);
  GuardedCanvas room(w, elements ? h : 0);
  std::int32_t at = 0;  // the row of `room` the band starts at
  int index = 0;
  for (std::int32_t top = 0; top < h; top += rows, ++index) {
    const std::int32_t bottom = std::min(h, top + rows);
    if (elements) at = place == Place::Top || (place == Place::Mixed && index % 3 == 2) ? 0 : top;
    GuardedCanvas own(w, elements ? 0 : bottom - top);
    GuardedCanvas& buffer = elements ? room : own;
    ASSERT_EQ(bands->DrawBand(top, bottom, buffer.Buffer() + std::size_t{8} * w * at), S_OK);
    ASSERT_TRUE(buffer.GuardsIntact()) << "band [" << top << ", " << bottom << ")";
    if (elements) {
      const std::int32_t kept = std::min<std::int32_t>(bottom + ahead, h);
      for (std::int32_t y = 0; y < h; ++y) {
        if (y >= at && y < at + bottom - top) continue;
        // Row y of the buffer is canvas row y - at + top.
        const std::int32_t row = y - at + top;
        const bool below = row >= bottom && row < kept;
        for (std::int32_t x = 0; x < w; ++x) {
          const IntermediatePixel expected =
              below ? (*elements)[static_cast<std::size_t>(row) * w + x] : IntermediatePixel{};
          ASSERT_TRUE(Same(buffer.At(x, y), expected))
              << "band [" << top << ", " << bottom << ") at row " << at << ": buffer pixel (" << x
              << ", " << y << ") " << (below ? "is not the elements' drawing" : "left drawn");
        }
      }
    }
    RECT rects[kTouchedRectCapacity];
    LONG count = -1;
    ASSERT_EQ(touched->GetTouchedArea(kTouchedRectCapacity, rects, &count), S_OK);
    for (std::int32_t y = top; y < bottom; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        IntermediatePixel& p = buffer.At(x, y - top + at);
        canvas.At(x, y) = p;
        if (Clear(p)) continue;
        bool inside = false;
        for (LONG i = 0; i < count && !inside; ++i) {
          inside =
              rects[i].left <= x && x < rects[i].right && rects[i].top <= y && y < rects[i].bottom;
        }
        ASSERT_TRUE(inside) << "band [" << top << ", " << bottom << ") left (" << x << ", " << y
                            << ") out of its touched area";
        p = IntermediatePixel{};
      }
    }
  }
  ASSERT_TRUE(room.Empty()) << "the last band left rows drawn";
  ASSERT_TRUE(recorded.Empty()) << "a band was drawn into the recorded buffer";
}

// The sizes of the exact-output scenes, two seeds each (seeds 1, 2 the first, and so on).
struct Size {
  std::int32_t width;
  std::int32_t height;
};
constexpr Size kSceneSizes[] = {{1, 1},     {1, 9},    {9, 1},     {2, 2},    {3, 5},
                                {7, 3},     {16, 16},  {17, 13},   {31, 7},   {33, 33},
                                {64, 48},   {65, 47},  {100, 3},   {3, 100},  {127, 61},
                                {200, 120}, {257, 19}, {320, 180}, {641, 359}};

// The band heights a scene of `height` rows is drawn in: every one up to one past the canvas for
// short canvases, a selection that cuts rows every way for tall ones.
std::vector<std::int32_t> BandHeights(std::int32_t height) {
  if (height > 64) return {1, 2, 3, 5, 8, 16, 17, 31, 64, height - 1, height};
  std::vector<std::int32_t> heights;
  for (std::int32_t rows = 1; rows <= height + 1; ++rows) heights.push_back(rows);
  return heights;
}

// A scene's engine and its element calls, drawn into `canvas`, recorded first when `banded`.
ComPtr<IRenderEngine> SceneEngine(std::uint32_t seed, GuardedCanvas& canvas, bool banded,
                                  const testsupport::TempDir& dir, LONG& mode) {
  Dice dice(seed);
  auto engine = RandomSceneEngine(dice, seed, dir);
  if (banded) {
    EXPECT_EQ(BandsOf(engine.Get())->BeginBands(0), S_OK);
  }
  DrawRandomElements(dice, engine.Get(), canvas);
  mode = RandomEffectMode(dice);
  return engine;
}

TEST(BandedDraw, ScenesInBandsOfEveryHeightAreTheImmediateDraw) {
  testsupport::TempDir dir;
  const Bstr noImage(SysAllocString(OLESTR("")));
  std::uint32_t seed = 1;
  for (const Size& size : kSceneSizes) {
    for (int twice = 0; twice < 2; ++twice, ++seed) {
      SCOPED_TRACE(::testing::Message()
                   << "seed " << seed << ", " << size.width << " x " << size.height);
      GuardedCanvas immediate(size.width, size.height);
      LONG mode = 0;
      auto plain = SceneEngine(seed, immediate, false, dir, mode);
      const std::vector<IntermediatePixel> drawn = PixelsOf(immediate);

      GuardedCanvas canvas(size.width, size.height);
      auto engine = SceneEngine(seed, canvas, true, dir, mode);
      ASSERT_TRUE(FirstDifference(canvas, std::vector<IntermediatePixel>(canvas.Count())).empty())
          << "a recorded element was drawn at once";
      auto bands = BandsOf(engine.Get());
      auto touched = TouchedOf(engine.Get());
      ASSERT_EQ(bands->EndElements(), S_OK);
      for (const std::int32_t rows : BandHeights(size.height)) {
        SCOPED_TRACE(::testing::Message() << "bands of " << rows << " rows");
        GuardedCanvas assembled(size.width, size.height);
        DrawInBands(bands.Get(), touched.Get(), assembled, canvas, rows);
        ASSERT_EQ(FirstDifference(assembled, drawn), "");
      }
      EXPECT_TRUE(canvas.GuardsIntact());
      GuardedCanvas band(size.width, 1);
      EXPECT_EQ(bands->DrawBand(0, 1, nullptr), E_POINTER);
      EXPECT_EQ(bands->DrawBand(0, 1, band.Buffer() + 1), E_INVALIDARG);
      EXPECT_TRUE(band.Empty());

      // An effect asked for after the elements were recorded is cast by all of them.
      ASSERT_EQ(plain->RenderEffectLayer(immediate.Draw(), immediate.Buffer(),
                                         immediate.ByteCount(), noImage.get(), mode),
                S_OK);
      ASSERT_EQ(engine->RenderEffectLayer(canvas.Draw(), canvas.Buffer(), canvas.ByteCount(),
                                          noImage.get(), mode),
                S_OK);
      EXPECT_EQ(FirstDifference(canvas, PixelsOf(immediate)), "");
      // The record is drawn: a band draws nothing more.
      EXPECT_EQ(bands->DrawBand(0, size.height, canvas.Buffer()), S_FALSE);
      EXPECT_EQ(bands->EndBands(), S_OK);
    }
  }
}

TEST(BandedDraw, ScenesWithTheirShadowInBandsOfEveryHeightAreTheImmediateDraw) {
  // The scenes' shadows and glows reach every way, by offsets and radii of up to 64 rows, past
  // the bands and the canvas; each band draws the rows below it that its shadow needs, and
  // keeps them for the next band, wherever that band is handed.
  testsupport::TempDir dir;
  const Bstr noImage(SysAllocString(OLESTR("")));
  std::uint32_t seed = 1;
  int banded = 0;
  for (const Size& size : kSceneSizes) {
    for (int twice = 0; twice < 2; ++twice, ++seed) {
      SCOPED_TRACE(::testing::Message()
                   << "seed " << seed << ", " << size.width << " x " << size.height);
      GuardedCanvas immediate(size.width, size.height);
      LONG mode = 0;
      auto plain = SceneEngine(seed, immediate, false, dir, mode);
      const std::vector<IntermediatePixel> elements = PixelsOf(immediate);
      ASSERT_EQ(plain->RenderEffectLayer(immediate.Draw(), immediate.Buffer(),
                                         immediate.ByteCount(), noImage.get(), mode),
                S_OK);
      const std::vector<IntermediatePixel> drawn = PixelsOf(immediate);
      if (size.height >= 2) {
        // A first band below the canvas top: the shadow would need the rows above it, which
        // were never drawn. The band gets the elements alone.
        GuardedCanvas canvas(size.width, size.height);
        Dice dice(seed);
        auto engine = RandomSceneEngine(dice, seed, dir);
        auto bands = BandsOf(engine.Get());
        bands->BeginBands(mode);
        DrawRandomElements(dice, engine.Get(), canvas);
        if (bands->EndElements() == S_OK) {
          ASSERT_EQ(engine->RenderEffectLayer(canvas.Draw(), canvas.Buffer(), canvas.ByteCount(),
                                              noImage.get(), mode),
                    S_OK);
          const std::int32_t top = size.height / 2;
          GuardedCanvas band(size.width, size.height - top);
          ASSERT_EQ(bands->DrawBand(top, size.height, band.Buffer()), S_OK);
          ASSERT_TRUE(band.GuardsIntact());
          for (std::int32_t y = top; y < size.height; ++y) {
            for (std::int32_t x = 0; x < size.width; ++x) {
              ASSERT_TRUE(
                  Same(band.At(x, y - top), elements[static_cast<std::size_t>(y) * size.width + x]))
                  << "band out of order, pixel (" << x << ", " << y << ")";
            }
          }
        }
        bands->EndBands();
      }
      bool recorded = true;
      for (const std::int32_t rows : BandHeights(size.height)) {
        for (const Place place : {Place::Top, Place::InPlace, Place::Mixed}) {
          SCOPED_TRACE(::testing::Message()
                       << "bands of " << rows << " rows, place " << static_cast<int>(place));
          GuardedCanvas canvas(size.width, size.height);
          Dice dice(seed);
          auto engine = RandomSceneEngine(dice, seed, dir);
          auto bands = BandsOf(engine.Get());
          const bool shadow = engine::EffectKindOf(mode) == engine::EffectKind::DropShadow ||
                              engine::EffectKindOf(mode) == engine::EffectKind::Glow;
          ASSERT_EQ(bands->BeginBands(mode), shadow ? S_OK : S_FALSE);
          DrawRandomElements(dice, engine.Get(), canvas);
          recorded = bands->EndElements() == S_OK;
          if (!recorded) break;
          ASSERT_EQ(engine->RenderEffectLayer(canvas.Draw(), canvas.Buffer(), canvas.ByteCount(),
                                              noImage.get(), mode),
                    S_OK);
          ASSERT_TRUE(canvas.Empty()) << "the shadow was cast into the recorded buffer";
          GuardedCanvas assembled(size.width, size.height);
          DrawInBands(bands.Get(), TouchedOf(engine.Get()).Get(), assembled, canvas, rows,
                      &elements, place);
          ASSERT_EQ(FirstDifference(assembled, drawn), "");
          ++banded;
          EXPECT_EQ(bands->EndBands(), S_OK);
        }
        if (!recorded) break;
      }
    }
  }
  EXPECT_GT(banded, 200) << "too few scenes drawn in bands";
}

TEST(BandedDraw, ArgumentErrorsWhileRecordingAreThoseOfTheImmediateDraw) {
  GuardedCanvas canvas(16, 8);
  RECT rect{2, 2, 12, 6};
  struct Call {
    const char* name;
    std::function<HRESULT(IRenderEngine*)> call;
  };
  const Call calls[] = {
      {"no rectangle",
       [&](IRenderEngine* e) {
         return e->RenderShape(2, canvas.Draw(), nullptr, nullptr, 0x7FFF0000, canvas.Buffer(),
                               canvas.PixelCount());
       }},
      {"shape type out of range",
       [&](IRenderEngine* e) {
         return e->RenderShape(1, canvas.Draw(), &rect, nullptr, 0x7FFF0000, canvas.Buffer(),
                               canvas.PixelCount());
       }},
      {"size not the canvas's",
       [&](IRenderEngine* e) {
         return e->RenderShape(2, canvas.Draw(), &rect, nullptr, 0x7FFF0000, canvas.Buffer(),
                               canvas.PixelCount() - 1);
       }},
      {"no buffer",
       [&](IRenderEngine* e) {
         return e->RenderVectorList(canvas.Draw(), &rect, nullptr, 1, 0x7FFF0000, nullptr,
                                    canvas.PixelCount());
       }},
      {"no draw rectangle",
       [&](IRenderEngine* e) {
         return e->RenderText(nullptr, &rect, nullptr, canvas.Buffer(), canvas.ByteCount());
       }},
      {"text box missing",
       [&](IRenderEngine* e) {
         return e->RenderText(canvas.Draw(), nullptr, nullptr, canvas.Buffer(), canvas.ByteCount());
       }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    auto immediate = NewEngine();
    const HRESULT expected = c.call(immediate.Get());
    EXPECT_TRUE(FAILED(expected));
    auto engine = NewEngine();
    ASSERT_EQ(BandsOf(engine.Get())->BeginBands(0), S_OK);
    EXPECT_EQ(c.call(engine.Get()), expected);
    EXPECT_TRUE(canvas.Empty());
  }
}

TEST(BandedDraw, ADrawGivenUpLeavesTheBufferAndTheNextDrawAlone) {
  GuardedCanvas canvas(32, 32);
  auto engine = NewEngine();
  auto bands = BandsOf(engine.Get());
  ASSERT_EQ(bands->BeginBands(0), S_OK);
  ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{0, 0, 20, 20}, 0x7FFF0000, canvas), S_OK);
  ASSERT_EQ(bands->EndElements(), S_OK);
  EXPECT_TRUE(canvas.Empty());
  ASSERT_EQ(bands->EndBands(), S_OK);  // the pipeline's draw failed: nothing drawn
  EXPECT_TRUE(canvas.Empty());
  EXPECT_EQ(bands->DrawBand(0, 32, canvas.Buffer()), S_FALSE);
  EXPECT_TRUE(canvas.Empty());

  // The next draw, without bands, draws its own element alone.
  ASSERT_EQ(TouchedOf(engine.Get())->BeginTouchedArea(), S_OK);
  ASSERT_EQ(DrawShape(engine.Get(), 7, RECT{8, 8, 30, 30}, 0x7F00FF00, canvas), S_OK);
  GuardedCanvas expected(32, 32);
  ASSERT_EQ(DrawShape(NewEngine().Get(), 7, RECT{8, 8, 30, 30}, 0x7F00FF00, expected), S_OK);
  EXPECT_EQ(FirstDifference(canvas, PixelsOf(expected)), "");

  // A draw with an image effect is drawn as it comes.
  ASSERT_EQ(bands->BeginBands(1), S_FALSE);
  ASSERT_EQ(DrawShape(engine.Get(), 2, RECT{0, 0, 4, 4}, 0x7FFF0000, canvas), S_OK);
  EXPECT_FALSE(Clear(canvas.At(0, 0)));
  EXPECT_EQ(bands->EndElements(), S_FALSE);
}

TEST(BandedDraw, ARecordThatOutgrowsItsBoundIsDrawnAtOnce) {
  // More elements than the record holds: the first ones are drawn when the bound is reached, the
  // rest as they come, in their order, and the touched area holds them all.
  constexpr std::int32_t kSize = 96;
  GuardedCanvas immediate(kSize, kSize);
  GuardedCanvas canvas(kSize, kSize);
  auto plain = NewEngine();
  auto engine = NewEngine();
  auto bands = BandsOf(engine.Get());
  auto touched = TouchedOf(engine.Get());
  ASSERT_EQ(bands->BeginBands(0), S_OK);
  Dice dice(7);
  for (int i = 0; i < 5000; ++i) {
    const std::int32_t x = dice.In(-4, kSize);
    const std::int32_t y = dice.In(-4, kSize);
    const RECT rect{x, y, x + dice.In(1, 9), y + dice.In(1, 9)};
    const LONG type = dice.In(2, 9);
    const auto colour = static_cast<LONG>(dice.Colour());
    ASSERT_EQ(DrawShape(plain.Get(), type, rect, colour, immediate), S_OK);
    ASSERT_EQ(DrawShape(engine.Get(), type, rect, colour, canvas), S_OK);
  }
  EXPECT_EQ(bands->EndElements(), S_FALSE);
  EXPECT_EQ(FirstDifference(canvas, PixelsOf(immediate)), "");
  RECT rects[kTouchedRectCapacity];
  LONG count = -1;
  ASSERT_EQ(touched->GetTouchedArea(kTouchedRectCapacity, rects, &count), S_OK);
  for (std::int32_t y = 0; y < kSize; ++y) {
    for (std::int32_t x = 0; x < kSize; ++x) {
      bool inside = false;
      for (LONG i = 0; i < count && !inside; ++i) {
        inside =
            rects[i].left <= x && x < rects[i].right && rects[i].top <= y && y < rects[i].bottom;
      }
      ASSERT_TRUE(inside || Clear(canvas.At(x, y))) << x << ", " << y;
    }
  }
  EXPECT_EQ(bands->EndBands(), S_OK);
}

// An engine in front of another: it answers the interfaces it is told to, and can fail bands and
// touched areas after passing them on. Without the bands interface the pipeline draws as it does
// for any engine; with neither of ours, as for a third-party one.
class FrontEngine final
    : public com::PlainObject<
          com::Implements<IRenderEngine, IID_IRenderEngine>,
          com::Implements<IRenderEngineTouchedArea, IID_IRenderEngineTouchedArea>,
          com::Implements<IRenderEngineBands, IID_IRenderEngineBands>> {
 public:
  struct Options {
    bool touchedArea = true;
    bool bands = true;
    int failEveryBand = 0;     // DrawBand fails every n-th call (0: never)
    int failEveryTouched = 0;  // GetTouchedArea fails every n-th call (0: never)
  };

  FrontEngine(IRenderEngine* inner, Options options)
      : m_inner(inner), m_options(options), m_touched(TouchedOf(inner)), m_bands(BandsOf(inner)) {}

  int bandsDrawn() const { return m_bandsDrawn; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if ((riid == IID_IRenderEngineTouchedArea && !m_options.touchedArea) ||
        (riid == IID_IRenderEngineBands && !m_options.bands)) {
      if (object) *object = nullptr;
      return E_NOINTERFACE;
    }
    return PlainObject::QueryInterface(riid, object);
  }

  HRESULT STDMETHODCALLTYPE SetRegionFile(BSTR path) override {
    return m_inner->SetRegionFile(path);
  }
  HRESULT STDMETHODCALLTYPE SetTextWidth(LONG width) override {
    return m_inner->SetTextWidth(width);
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3205(LONG value) override {
    return m_inner->SetTextValue3205(value);
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3204(LONG value) override {
    return m_inner->SetTextValue3204(value);
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3206(LONG value) override {
    return m_inner->SetTextValue3206(value);
  }
  HRESULT STDMETHODCALLTYPE EndText() override { return m_inner->EndText(); }
  HRESULT STDMETHODCALLTYPE SetText(BSTR text, LONG value3202, LONG value3203) override {
    return m_inner->SetText(text, value3202, value3203);
  }
  HRESULT STDMETHODCALLTYPE RenderText(RECT* draw, RECT* box, RECT* clip, BYTE* buffer,
                                       LONG bytes) override {
    return m_inner->RenderText(draw, box, clip, buffer, bytes);
  }
  HRESULT STDMETHODCALLTYPE RenderShape(LONG type, RECT* draw, RECT* rect, RECT* clip, LONG drawId,
                                        BYTE* buffer, LONG pixels) override {
    return m_inner->RenderShape(type, draw, rect, clip, drawId, buffer, pixels);
  }
  HRESULT STDMETHODCALLTYPE RenderVectorList(RECT* draw, RECT* rect, RECT* clip, LONG vectorId,
                                             LONG drawId, BYTE* buffer, LONG pixels) override {
    return m_inner->RenderVectorList(draw, rect, clip, vectorId, drawId, buffer, pixels);
  }
  HRESULT STDMETHODCALLTYPE RenderEffectLayer(RECT* draw, BYTE* buffer, LONG bytes, BSTR effectPath,
                                              LONG mode) override {
    return m_inner->RenderEffectLayer(draw, buffer, bytes, effectPath, mode);
  }

  HRESULT STDMETHODCALLTYPE BeginTouchedArea() override { return m_touched->BeginTouchedArea(); }
  HRESULT STDMETHODCALLTYPE GetTouchedArea(LONG capacity, RECT* rects, LONG* count) override {
    const HRESULT hr = m_touched->GetTouchedArea(capacity, rects, count);
    if (m_options.failEveryTouched && ++m_touchedAsked % m_options.failEveryTouched == 0) {
      return E_FAIL;
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE BeginBands(LONG mode) override { return m_bands->BeginBands(mode); }
  HRESULT STDMETHODCALLTYPE EndElements() override { return m_bands->EndElements(); }
  HRESULT STDMETHODCALLTYPE DrawBand(LONG top, LONG bottom, BYTE* band) override {
    const HRESULT hr = m_bands->DrawBand(top, bottom, band);
    if (hr == S_OK) ++m_bandsDrawn;
    if (m_options.failEveryBand && m_bandsDrawn % m_options.failEveryBand == 0) {
      return E_OUTOFMEMORY;
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE RowsAhead(LONG* rows) override { return m_bands->RowsAhead(rows); }
  HRESULT STDMETHODCALLTYPE EndBands() override { return m_bands->EndBands(); }

 private:
  ComPtr<IRenderEngine> m_inner;
  Options m_options;
  ComPtr<IRenderEngineTouchedArea> m_touched;
  ComPtr<IRenderEngineBands> m_bands;
  int m_bandsDrawn = 0;
  int m_touchedAsked = 0;
};

struct Template {
  const char* name;
  const char* example;
  std::function<void(json&)> change;
  bool grid;
  bool banded;  // drawn in bands
};

const Template kTemplates[] = {
    {"lower third without effect", "lower-third.json",
     [](json& d) { d["region"]["effectMode"] = 0; }, false, true},
    {"lower third, text shadows past the boxes", "lower-third.json",
     [](json& d) {
       d["region"]["effectMode"] = 0;
       for (json& style : d["engine"]["textStyles"]) {
         style["shadow"] = "0xC0000000";
         style["shadowDx"] = -30;
         style["shadowDy"] = 25;
       }
     },
     false, true},
    {"title card without effect", "title-card.json", [](json& d) { d["region"]["effectMode"] = 0; },
     false, true},
    {"lower third on a 3840 x 2160 canvas", "lower-third.json",
     [](json& d) {
       d["region"]["effectMode"] = 0;
       d["region"]["width"] = 3840;
       d["region"]["height"] = 2160;
     },
     false, true},
    {"news ticker without effect", "news-ticker.json",
     [](json& d) { d["region"]["effectMode"] = 0; }, false, true},
    // Image fills (their files missing here: drawn in their fallback paint) and gradients are
    // drawn whole, and with them the elements recorded before.
    {"lower third with photo fills", "lower-third-photo.json",
     [](json& d) { d["region"]["effectMode"] = 0; }, false, false},
    {"title card of gradients", "title-card-gradient.json",
     [](json& d) { d["region"]["effectMode"] = 0; }, false, false},
    {"lower third with its shadow", "lower-third.json", [](json&) {}, false, true},
    {"title card with its glow", "title-card.json", [](json&) {}, false, true},
    {"lower third, its shadow up and left, wider than a band", "lower-third.json",
     [](json& d) {
       d["engine"]["effect"]["shadowDx"] = -9;
       d["engine"]["effect"]["shadowDy"] = -25;
       d["engine"]["effect"]["blurRadius"] = 40;
     },
     false, true},
    {"lower third with its shadow on a 3840 x 2160 canvas", "lower-third.json",
     [](json& d) {
       d["region"]["width"] = 3840;
       d["region"]["height"] = 2160;
       d["engine"]["effect"]["shadowDx"] = 10;
       d["engine"]["effect"]["shadowDy"] = 10;
       d["engine"]["effect"]["blurRadius"] = 20;
     },
     false, true},
    {"lower third with the grid", "lower-third.json",
     [](json& d) { d["region"]["effectMode"] = 0; }, true, false},
};

TEST(BandedDraw, TemplatesDrawTheBytesOfAThirdPartyEngine) {
  ReferenceEngineRegistration registration;
  ASSERT_EQ(registration.result(), S_OK);
  testsupport::TempDir dir;
  for (const Template& t : kTemplates) {
    SCOPED_TRACE(t.name);
    CRgnRegion region;
    ASSERT_EQ(LoadExample(region, dir, t.example, t.change), S_OK);
    const ComPtr<IRenderEngine> inner = region.engine;
    const std::size_t bytes = static_cast<std::size_t>(region.width) * region.height * 4;

    // The reference: an engine that answers neither of our interfaces.
    auto* third = new FrontEngine(inner.Get(), {false, false, 0, 0});
    region.engine.Attach(third);
    std::vector<BYTE> expected(bytes, 0xA5);
    ASSERT_EQ(DrawRegion(region, expected.data(), t.grid), S_OK);

    struct Way {
      const char* name;
      FrontEngine::Options options;
      std::int32_t rows;
    };
    const Way ways[] = {
        {"default bands", {}, 0},
        {"bands of 1 row", {}, 1},
        {"bands of 3 rows", {}, 3},
        {"bands of 16 rows", {}, 16},
        {"bands of 37 rows", {}, 37},
        {"one band", {}, 100000},
        {"every third band failing", {true, true, 3, 0}, 7},
        {"every other touched area failing", {true, true, 0, 2}, 5},
        {"touched area without bands", {true, false, 0, 0}, 0},
    };
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      auto* front = new FrontEngine(inner.Get(), way.options);
      region.engine.Attach(front);
      SetDrawBandRows(way.rows);
      // Twice: each draw leaves the kept intermediate buffer clear for the next.
      for (int draw = 0; draw < 2; ++draw) {
        std::vector<BYTE> output(bytes, 0x5A);
        ASSERT_EQ(DrawRegion(region, output.data(), t.grid), S_OK);
        std::size_t first = 0;
        while (first < bytes && output[first] == expected[first]) ++first;
        ASSERT_EQ(first, bytes) << "draw " << draw << ": first different byte at pixel "
                                << first / 4 % region.width << ", row from the bottom "
                                << first / 4 / region.width;
      }
      // By default, canvases of 8 MiB of intermediate buffer and more.
      const bool large = std::size_t{8} * region.width * region.height >= (std::size_t{8} << 20);
      EXPECT_EQ(front->bandsDrawn() > 0, t.banded && way.options.bands && (way.rows > 0 || large));
      SetDrawBandRows(0);
    }
    region.engine = inner;
  }
}

}  // namespace
}  // namespace trelm::enginetest
