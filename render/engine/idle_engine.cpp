#include "render/engine/idle_engine.h"

#include <atomic>
#include <new>

#include "platform/plain_class_factory.h"
#include "render/engine/touched_area.h"

namespace trelm::render {
namespace {

// It says it touches nothing, so a draw writes the whole output from the clear row.
class IdleRenderEngine final : public IRenderEngine, public IRenderEngineTouchedArea {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown || riid == IID_IRenderEngine) {
      *ppvObject = static_cast<IRenderEngine*>(this);
    } else if (riid == IID_IRenderEngineTouchedArea) {
      *ppvObject = static_cast<IRenderEngineTouchedArea*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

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
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }

 private:
  ~IdleRenderEngine() = default;
  std::atomic<ULONG> m_references{1};
};

}  // namespace

IRenderEngine* CreateIdleRenderEngine() {
  return new (std::nothrow) IdleRenderEngine();
}

IClassFactory* CreateIdleRenderEngineFactory() {
  return new com::PlainClassFactory<IRenderEngine>(&CreateIdleRenderEngine);
}

}  // namespace trelm::render
