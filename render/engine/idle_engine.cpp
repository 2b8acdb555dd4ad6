/*
 * Answers each render engine call with success and uses no argument but the count pointer of
 * GetTouchedArea. The engine holds no state of its own, so its operations may come in any order
 * and one draw leaves nothing behind for the next. It does not implement IRenderEngineBands, so it
 * offers no drawing by bands.
 */
#include "render/engine/idle_engine.h"

#include <new>

#include "platform/plain_class_factory.h"
#include "platform/plain_object.h"
#include "render/engine/touched_area.h"

namespace trelm::render {
namespace {

// It says it touches nothing, so a draw writes the whole output from the clear row.
class IdleRenderEngine final
    : public com::PlainObject<
          com::Implements<IRenderEngine, IID_IRenderEngine>,
          com::Implements<IRenderEngineTouchedArea, IID_IRenderEngineTouchedArea>> {
 public:
  HRESULT STDMETHODCALLTYPE SetRegionFile(BSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextWidth(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextValue3205(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextValue3204(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTextValue3206(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EndText() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetText(BSTR, LONG, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RenderText(RECT*, RECT*, RECT*, BYTE*, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RenderShape(LONG, RECT*, RECT*, RECT*, LONG, BYTE*, LONG) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderVectorList(RECT*, RECT*, RECT*, LONG, LONG, BYTE*,
                                             LONG) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RenderEffectLayer(RECT*, BYTE*, LONG, BSTR, LONG) override {
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE BeginTouchedArea() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetTouchedArea(LONG, RECT*, LONG* count) override {
    // Only a null count is refused: with 0 rectangles to report, neither the capacity nor the
    // rectangle pointer matters.
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
};

}  // namespace

IRenderEngine* CreateIdleRenderEngine() {
  // The nothrow form makes a failed allocation a null result, where an exception would have to
  // cross a COM boundary.
  return new (std::nothrow) IdleRenderEngine();
}

IClassFactory* CreateIdleRenderEngineFactory() {
  // The factory receives the creating function, so no engine is made here.
  return new com::PlainClassFactory<IRenderEngine>(&CreateIdleRenderEngine);
}

}  // namespace trelm::render
