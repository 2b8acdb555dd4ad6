/*
 * Paints flat colours derived from a call's arguments and keeps three process-wide counters of
 * what happened. ScopedPaintingEngine registers g_factory, which makes a new engine for each
 * successful CreateInstance. The render calls check their sizes first and then write to the buffer
 * whether or not the check passed. SetText leaves a seed in the engine and RenderText paints with
 * it, so the text has to be set before it is rendered. The counters are atomic because engines may
 * be used on several threads at once.
 */
#include "tests/hardening/painting_engine.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "platform/plain_object.h"
#include "render/engine/render_engine.h"

namespace trelm::hardening {
namespace {

std::atomic<std::uint64_t> g_mismatches{0};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::uint64_t> g_elements{0};

// A null rectangle counts as 0 pixels. Coordinates are widened before subtracting, so extreme LONG
// values cannot overflow there. A rectangle inverted on one axis gives a negative count, which
// matches no positive size.
std::int64_t Pixels(const RECT* r) {
  if (!r) return 0;
  return (static_cast<std::int64_t>(r->right) - r->left) *
         (static_cast<std::int64_t>(r->bottom) - r->top);
}

void Check(bool agrees) {
  // Relaxed order is enough, since the counter publishes no other data.
  if (!agrees) g_mismatches.fetch_add(1, std::memory_order_relaxed);
}

// Fills `rect` clipped to `draw` with one pixel whose colour channels stay below its alpha.
void Paint(const RECT* draw, const RECT* rect, BYTE* buffer, std::uint32_t seed) {
  // Counted before the early returns, so a call that paints nothing still shows up in
  // EngineElementCalls.
  g_elements.fetch_add(1, std::memory_order_relaxed);
  if (!draw || !rect || !buffer) return;
  const std::int64_t width = static_cast<std::int64_t>(draw->right) - draw->left;
  const std::int64_t height = static_cast<std::int64_t>(draw->bottom) - draw->top;
  if (width <= 0 || height <= 0) return;
  // Bounds are relative to the draw rectangle, whose top left corner is the start of the buffer.
  // With draw {10,10,50,50} and rect {0,20,30,60}, x runs from 0 to 20 and y from 10 to 40. If the
  // two do not meet, a start is not below its end and the loops write nothing.
  const std::int64_t x0 = std::max<std::int64_t>(rect->left, draw->left) - draw->left;
  const std::int64_t y0 = std::max<std::int64_t>(rect->top, draw->top) - draw->top;
  const std::int64_t x1 = std::min<std::int64_t>(rect->right, draw->right) - draw->left;
  const std::int64_t y1 = std::min<std::int64_t>(rect->bottom, draw->bottom) - draw->top;
  const std::uint32_t s = seed;
  // Alpha lies in 0x4000 to 0x7FFF, so the remainders below never divide by zero. Seed 1124 gives
  // alpha 17508 and channels 7868, 14612 and 15088.
  const std::uint16_t alpha = static_cast<std::uint16_t>(0x4000 + (s & 0x3FFF));
  const std::uint16_t pixel[4] = {static_cast<std::uint16_t>((s * 7) % alpha),
                                  static_cast<std::uint16_t>((s * 13) % alpha),
                                  static_cast<std::uint16_t>((s * 29) % alpha), alpha};
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      // Rows are as wide as the draw rectangle, at 8 bytes a pixel. Copying bytes avoids assuming
      // that the buffer is aligned for 16-bit values.
      std::memcpy(buffer + (y * width + x) * 8, pixel, 8);
    }
  }
}

class PaintingEngine final
    : public com::PlainObject<com::Implements<IRenderEngine, IID_IRenderEngine>> {
 public:
  PaintingEngine() { g_live.fetch_add(1); }
  ~PaintingEngine() override { g_live.fetch_sub(1); }

  HRESULT STDMETHODCALLTYPE SetRegionFile(BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextWidth(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextValue3205(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextValue3204(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextValue3206(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndText() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetText(BSTR text, LONG, LONG) override {
    // Reads the whole text, so a BSTR freed too early or cut short shows up.
    m_textSeed = 0;
    // Equal texts give equal colours: "Hi" gives 72 * 31 + 105 = 2337. Null and empty text both
    // leave 0, and long texts wrap around in 32 bits.
    for (const OLECHAR* p = text; p && *p; ++p) m_textSeed = m_textSeed * 31u + *p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderText(RECT* draw, RECT* box, RECT* clip, BYTE* buffer,
                                       LONG bytes) override {
    // The cast lets a byte count past the LONG range still agree: 20000 x 20000 pixels take 3.2
    // billion bytes, which arrive as a negative LONG.
    Check(clip != nullptr && Pixels(draw) * 8 == static_cast<std::uint32_t>(bytes));
    Paint(draw, box, buffer, m_textSeed);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderShape(LONG type, RECT* draw, RECT* rect, RECT* clip, LONG drawId,
                                        BYTE* buffer, LONG pixels) override {
    Check(clip != nullptr && type >= 2 && type <= 9 && Pixels(draw) == pixels);
    // Draw id and type both enter the seed, so a wrong value of either normally changes the image:
    // id 102 with type 2 gives 1124.
    Paint(draw, rect, buffer,
          static_cast<std::uint32_t>(drawId) * 11u + static_cast<std::uint32_t>(type));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderVectorList(RECT* draw, RECT* rect, RECT* clip, LONG vectorId,
                                             LONG drawId, BYTE* buffer, LONG pixels) override {
    Check(clip != nullptr && Pixels(draw) == pixels);
    Paint(draw, rect, buffer,
          static_cast<std::uint32_t>(drawId) * 17u + static_cast<std::uint32_t>(vectorId));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderEffectLayer(RECT* draw, BYTE* buffer, LONG bytes, BSTR,
                                              LONG) override {
    Check(Pixels(draw) * 8 == static_cast<std::uint32_t>(bytes));
    if (buffer && bytes > 0) {
      // The mask only clears bits, so a zeroed buffer stays zero while both ends are still read
      // and written.
      buffer[0] = static_cast<BYTE>(buffer[0] & 0x3F);
      buffer[bytes - 1] = static_cast<BYTE>(buffer[bytes - 1] & 0x3F);
    }
    return S_OK;
  }

 private:
  std::uint32_t m_textSeed = 0;
};

class PaintingFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // A static object: the table's references do not own it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  // The constant never reaches zero, so QueryInterface can hand out the pointer without an AddRef.
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* engine = new (std::nothrow) PaintingEngine();
    if (!engine) return E_OUTOFMEMORY;
    // The query takes the caller's reference and the Release drops the one from creation. After a
    // failed query that Release destroys the engine, so nothing stays counted in g_live.
    const HRESULT hr = engine->QueryInterface(riid, out);
    engine->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

PaintingFactory g_factory;

}  // namespace

std::uint64_t EngineArgumentMismatches() {
  return g_mismatches.load();
}
std::uint64_t EngineElementCalls() {
  return g_elements.load();
}
std::int64_t LiveEngines() {
  return g_live.load();
}

ScopedPaintingEngine::ScopedPaintingEngine()
    : ClassObjectRegistration(CLSID_RenderEngine, &g_factory) {}

}  // namespace trelm::hardening
