/*
 * Answers requests for CLSID_RenderEngine from a thread-local pointer: a scope sets it around a
 * load, and the factory returns that engine with a reference added, or a new reference engine when
 * it is null.
 */
#include "hosts/c/engine_choice.h"

#include <mutex>

#include "engine/reference_engine.h"
#include "platform/com_runtime.h"
#include "platform/plain_class_factory.h"

namespace trelm::hosts {
namespace {

thread_local IRenderEngine* t_loadEngine = nullptr;

IRenderEngine* CreateChosenEngine() {
  if (IRenderEngine* engine = t_loadEngine) {
    engine->AddRef();
    return engine;
  }
  return engine::CreateReferenceEngine();
}

}  // namespace

HRESULT InstallEngineChoice() {
  static std::mutex mutex;
  static bool installed = false;
  std::lock_guard lock(mutex);
  if (installed) return S_OK;
  IClassFactory* factory =
      new (std::nothrow) com::PlainClassFactory<IRenderEngine>(&CreateChosenEngine);
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = com::SetDefaultClassObject(CLSID_RenderEngine, factory);
  factory->Release();
  // A failure leaves this false, so the next call tries again.
  installed = SUCCEEDED(hr);
  return hr;
}

ScopedLoadEngine::ScopedLoadEngine(IRenderEngine* engine) : m_previous(t_loadEngine) {
  if (engine) engine->AddRef();
  t_loadEngine = engine;
}

ScopedLoadEngine::~ScopedLoadEngine() {
  if (t_loadEngine) t_loadEngine->Release();
  // Takes no reference: the outer scope still holds its own. Scopes must therefore end in reverse
  // order, on their own thread.
  t_loadEngine = m_previous;
}

}  // namespace trelm::hosts
