/*
 * Registers the factory of the named engine and keeps the cookie, by which the destructor revokes
 * it; the object must therefore live as long as engines are to be created.
 */
#include "tools/trelm/engine_registration.h"

#include "engine/reference_engine.h"
#include "platform/com_runtime.h"
#include "render/engine/idle_engine.h"

namespace trelm::tool {

HRESULT EngineRegistration::Register(const std::string& name) {
  IClassFactory* factory = nullptr;
  if (name == "reference") {
    factory = trelm::engine::CreateReferenceEngineFactory();
  } else if (name == "none") {
    factory = trelm::render::CreateIdleRenderEngineFactory();
  } else {
    return E_INVALIDARG;
  }
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = trelm::com::RegisterClassObject(CLSID_RenderEngine, factory, &m_cookie);
  // Drops this function's own reference, whether or not the registration worked.
  factory->Release();
  return hr;
}

EngineRegistration::~EngineRegistration() {
  if (m_cookie) trelm::com::RevokeClassObject(m_cookie);
}

}  // namespace trelm::tool
