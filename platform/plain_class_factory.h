// A class factory for objects that cannot be aggregated, for components that register their
// classes in code rather than through a module's class table. CreateInstance makes an object with
// `create` (one reference held, or null when it cannot be allocated) and asks it for the
// interface wanted. The factory lives on the heap and counts its own references. `lock`, when
// given, is told of the factory's life and of LockServer, for a module that counts what keeps it
// loaded.
#pragma once

#include <atomic>

#include "platform/com_types.h"

namespace trelm::com {

template <typename Object>
class PlainClassFactory final : public IClassFactory {
 public:
  using Create = Object* (*)();
  using Lock = void (*)(bool lock);

  // The new factory holds one reference, for the caller.
  explicit PlainClassFactory(Create create, Lock lock = nullptr) : m_create(create), m_lock(lock) {
    if (m_lock) m_lock(true);
  }
  PlainClassFactory(const PlainClassFactory&) = delete;
  PlainClassFactory& operator=(const PlainClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppvObject = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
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
  ~PlainClassFactory() {
    if (m_lock) m_lock(false);
  }

  std::atomic<ULONG> m_references{1};
  Create m_create;
  Lock m_lock;
};

}  // namespace trelm::com
