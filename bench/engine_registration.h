// The reference engine registered for CLSID_RenderEngine while the object lives, as a Linux host
// that ships it would have it.
#pragma once

#include "engine/reference_engine.h"
#include "platform/com_runtime.h"

namespace trelm::bench {

class ReferenceEngineRegistration {
 public:
  ReferenceEngineRegistration() {
    IClassFactory* factory = engine::CreateReferenceEngineFactory();
    m_result =
        factory ? com::RegisterClassObject(CLSID_RenderEngine, factory, &m_cookie) : E_OUTOFMEMORY;
    if (factory) factory->Release();
  }
  ~ReferenceEngineRegistration() {
    if (SUCCEEDED(m_result)) com::RevokeClassObject(m_cookie);
  }
  ReferenceEngineRegistration(const ReferenceEngineRegistration&) = delete;
  ReferenceEngineRegistration& operator=(const ReferenceEngineRegistration&) = delete;
  bool ok() const { return SUCCEEDED(m_result); }

 private:
  HRESULT m_result = E_FAIL;
  DWORD m_cookie = 0;
};

}  // namespace trelm::bench
