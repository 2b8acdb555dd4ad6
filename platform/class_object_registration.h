// A class factory registered for a class identifier while the object lives, and revoked when it
// goes (com::RegisterClassObject: on Windows the thread must be in an apartment), so that
// creation in this process finds it: a host's or a test's own render engine, say.
#pragma once

#include "platform/com_runtime.h"
#include "platform/com_types.h"

namespace trelm::com {

class ClassObjectRegistration {
 public:
  // The registration takes its own reference to `factory`. A null factory gives E_OUTOFMEMORY
  // (the factory's maker ran out of memory) and registers nothing.
  ClassObjectRegistration(REFCLSID clsid, IClassFactory* factory)
      : m_result(factory ? RegisterClassObject(clsid, factory, &m_cookie) : E_OUTOFMEMORY) {}
  ~ClassObjectRegistration() {
    if (SUCCEEDED(m_result)) RevokeClassObject(m_cookie);
  }
  ClassObjectRegistration(const ClassObjectRegistration&) = delete;
  ClassObjectRegistration& operator=(const ClassObjectRegistration&) = delete;

  // S_OK when the factory is registered.
  HRESULT result() const { return m_result; }

 private:
  DWORD m_cookie = 0;  // before m_result, which is made with it
  HRESULT m_result;
};

}  // namespace trelm::com
