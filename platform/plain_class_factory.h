// A class factory for objects that cannot be aggregated, for components that register their
// classes in code rather than through a module's class table. CreateInstance makes an object with
// `create` (one reference held, or null when it cannot be allocated) and asks it for the
// interface wanted. The factory lives on the heap and counts its own references. `lock`, when
// given, is told of the factory's life and of LockServer, for a module that counts what keeps it
// loaded.
#pragma once

#include "platform/com_types.h"
#include "platform/plain_object.h"

namespace trelm::com {

template <typename Object>
class PlainClassFactory final : public PlainObject<Implements<IClassFactory, IID_IClassFactory>> {
 public:
  using Create = Object* (*)();
  using Lock = void (*)(bool lock);

  // The new factory holds one reference, for the caller.
  explicit PlainClassFactory(Create create, Lock lock = nullptr) : m_create(create), m_lock(lock) {
    if (m_lock) m_lock(true);
  }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid,
                                           void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Object* object = m_create();
    if (!object) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppvObject);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (m_lock) m_lock(lock != FALSE);
    return S_OK;
  }

 private:
  ~PlainClassFactory() override {
    if (m_lock) m_lock(false);
  }

  Create m_create;
  Lock m_lock;
};

}  // namespace trelm::com
