/*
 * Forwards each drawing operation to a callback in a copied trelm_engine, together with the host's
 * context. An absent callback is answered with S_OK before any argument is converted. Otherwise
 * strings become UTF-8, rectangles are copied and buffer counts are brought to pixels, and the
 * callback's int is reduced to S_OK or E_FAIL. Operations that take strings run inside Call, which
 * also reports a lack of memory. The destructor ends the use of the context, which must stay valid
 * until then.
 */
#include "hosts/c/host_engine.h"

#include <new>
#include <string>

#include "platform/bstr.h"
#include "platform/cfb/utf8.h"
#include "platform/plain_object.h"

namespace trelm::hosts {
namespace {

// A null BSTR gives an empty string, so a callback receives "" and not a null pointer. The length
// comes from the BSTR itself, not from a search for the terminator.
std::string Utf8Of(BSTR text) {
  if (!text) return {};
  return cfb::Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
}

// A null RECT becomes an empty one at the origin, so the callbacks always get a valid pointer.
trelm_rect RectOf(const RECT* r) {
  return r ? trelm_rect{r->left, r->top, r->right, r->bottom} : trelm_rect{0, 0, 0, 0};
}

// The pixel count the component gives with the buffer: in pixels, or in bytes of 8 per pixel.
std::size_t Pixels(LONG count, bool inBytes) {
  // Without this a negative count would turn into a huge size_t. For 96 x 64 pixels a count in
  // bytes is 49152, and 49152 / 8 = 6144.
  if (count <= 0) return 0;
  return inBytes ? static_cast<std::size_t>(count) / 8 : static_cast<std::size_t>(count);
}

// Any nonzero status is a failure, positive ones too; passed on as an HRESULT, a 1 would count as
// success.
HRESULT Result(int status) {
  return status == 0 ? S_OK : E_FAIL;
}

class HostEngine final
    : public com::PlainObject<com::Implements<IRenderEngine, IID_IRenderEngine>> {
 public:
  explicit HostEngine(const trelm_engine& engine) : m_engine(engine) {}

  HRESULT STDMETHODCALLTYPE SetRegionFile(BSTR path) override {
    if (!m_engine.set_region_file) return S_OK;
    // The UTF-8 string is a temporary that lives until the callback returns; a host that needs the
    // path later has to copy it.
    return Call([&] { return m_engine.set_region_file(m_engine.context, Utf8Of(path).c_str()); });
  }
  HRESULT STDMETHODCALLTYPE SetTextWidth(LONG width) override {
    if (!m_engine.set_text_width) return S_OK;
    return Result(m_engine.set_text_width(m_engine.context, width));
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3205(LONG value) override {
    if (!m_engine.set_text_value3205) return S_OK;
    return Result(m_engine.set_text_value3205(m_engine.context, value));
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3204(LONG value) override {
    if (!m_engine.set_text_value3204) return S_OK;
    return Result(m_engine.set_text_value3204(m_engine.context, value));
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3206(LONG value) override {
    if (!m_engine.set_text_value3206) return S_OK;
    return Result(m_engine.set_text_value3206(m_engine.context, value));
  }
  HRESULT STDMETHODCALLTYPE EndText() override {
    if (!m_engine.end_text) return S_OK;
    return Result(m_engine.end_text(m_engine.context));
  }
  HRESULT STDMETHODCALLTYPE SetText(BSTR text, LONG value3202, LONG value3203) override {
    if (!m_engine.set_text) return S_OK;
    return Call([&] {
      return m_engine.set_text(m_engine.context, Utf8Of(text).c_str(), value3202, value3203);
    });
  }
  HRESULT STDMETHODCALLTYPE RenderText(RECT* draw, RECT* box, RECT* clip, BYTE* buffer,
                                       LONG bytes) override {
    if (!m_engine.render_text) return S_OK;
    const trelm_rect d = RectOf(draw), b = RectOf(box), c = RectOf(clip);
    // The count arrives in bytes here and for the effect layer, but in pixels for shapes and
    // vector lists; the flag has to follow that.
    return Result(
        m_engine.render_text(m_engine.context, &d, &b, &c, PixelsOf(buffer), Pixels(bytes, true)));
  }
  HRESULT STDMETHODCALLTYPE RenderShape(LONG type, RECT* draw, RECT* rect, RECT* clip, LONG drawId,
                                        BYTE* buffer, LONG pixels) override {
    if (!m_engine.render_shape) return S_OK;
    const trelm_rect d = RectOf(draw), r = RectOf(rect), c = RectOf(clip);
    return Result(m_engine.render_shape(m_engine.context, type, &d, &r, &c, drawId,
                                        PixelsOf(buffer), Pixels(pixels, false)));
  }
  HRESULT STDMETHODCALLTYPE RenderVectorList(RECT* draw, RECT* rect, RECT* clip, LONG vectorId,
                                             LONG drawId, BYTE* buffer, LONG pixels) override {
    if (!m_engine.render_vector_list) return S_OK;
    const trelm_rect d = RectOf(draw), r = RectOf(rect), c = RectOf(clip);
    return Result(m_engine.render_vector_list(m_engine.context, &d, &r, &c, vectorId, drawId,
                                              PixelsOf(buffer), Pixels(pixels, false)));
  }
  HRESULT STDMETHODCALLTYPE RenderEffectLayer(RECT* draw, BYTE* buffer, LONG bytes, BSTR effectPath,
                                              LONG mode) override {
    if (!m_engine.render_effect_layer) return S_OK;
    const trelm_rect d = RectOf(draw);
    return Call([&] {
      return m_engine.render_effect_layer(m_engine.context, &d, PixelsOf(buffer),
                                          Pixels(bytes, true), Utf8Of(effectPath).c_str(), mode);
    });
  }

 private:
  // Private, so the object cannot be deleted or put on the stack from outside; it ends through its
  // reference count.
  ~HostEngine() override {
    if (m_engine.release) m_engine.release(m_engine.context);
  }

  // A call whose arguments are converted first; converting can run out of memory.
  template <class F>
  static HRESULT Call(F&& f) {
    // Keeps the exception from crossing the interface, whose callers expect an HRESULT.
    try {
      return Result(f());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // The working image is 8-byte pixels of four 16-bit channels, aligned for them.
  static std::uint16_t* PixelsOf(BYTE* buffer) { return reinterpret_cast<std::uint16_t*>(buffer); }

  const trelm_engine m_engine;
};

}  // namespace

IRenderEngine* WrapHostEngine(const trelm_engine& engine) {
  return new (std::nothrow) HostEngine(engine);
}

}  // namespace trelm::hosts
