/*
 * Hands out class factory references and makes objects through the stored creator. The reference
 * count also drives the module's lock, which is taken and dropped as the count crosses between one
 * and two, while LockServer changes it directly.
 */
#include "server/class_factory.h"

#include <new>

#include "server/module.h"

namespace trelm::server {

HRESULT STDMETHODCALLTYPE CachedClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CachedClassFactory::AddRef() {
  ULONG refs = ++m_refs;
  // Only the step from 1 to 2 locks; a third reference leaves the lock count alone.
  if (refs == 2) _AtlModule.Lock();
  return refs;
}

ULONG STDMETHODCALLTYPE CachedClassFactory::Release() {
  ULONG refs = --m_refs;
  if (refs == 0) {
    delete this;
  } else if (refs == 1) {
    _AtlModule.Unlock();
  }
  return refs;
}

HRESULT STDMETHODCALLTYPE CachedClassFactory::CreateInstance(IUnknown* outer, REFIID iid,
                                                             void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The outer object has to obtain the inner IUnknown first, so aggregation with another interface
  // is refused.
  if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  // Exceptions must not cross the COM boundary, so they become HRESULTs.
  try {
    return m_creator(outer, iid, out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT STDMETHODCALLTYPE CachedClassFactory::LockServer(BOOL lock) {
  if (lock) {
    _AtlModule.Lock();
  } else {
    _AtlModule.Unlock();
  }
  return S_OK;
}

}  // namespace trelm::server
