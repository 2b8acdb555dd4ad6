#include "tools/trelm/engine_registration.h"

#include "platform/com_runtime.h"
#include "render/engine/idle_engine.h"

namespace trelm::tool {

HRESULT EngineRegistration::Register(const std::string& name) {
  if (name != "none") return E_INVALIDARG;
  IClassFactory* factory = trelm::render::CreateIdleRenderEngineFactory();
  const HRESULT hr = trelm::com::RegisterClassObject(CLSID_RenderEngine, factory, &m_cookie);
  factory->Release();
  return hr;
}

EngineRegistration::~EngineRegistration() {
  if (m_cookie) trelm::com::RevokeClassObject(m_cookie);
}

}  // namespace trelm::tool
