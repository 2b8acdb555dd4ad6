/*
 * Maps class IDs to registered factories and creates objects through them. Registering yields a
 * cookie that revoking later takes; creation looks for a registration first, then for a default
 * class object. One mutex guards the table, and factories are called to create or release only
 * after it is unlocked. Failures to lock surface as E_UNEXPECTED.
 */
#include "platform/com_runtime.h"

#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "platform/com_ptr.h"
#include "platform/linux/com_default_linux.h"

namespace trelm::com {

namespace {

struct Registration {
  CLSID clsid;
  DWORD cookie;
  IClassFactory* factory;  // one reference, held by the table
};

class ClassTable {
 public:
  HRESULT Register(REFCLSID clsid, IClassFactory* factory, DWORD* cookie) {
    std::lock_guard lock(m_mutex);
    DWORD next = m_lastCookie;
    // Cookies count up from the last one issued and skip those still registered: after 0xFFFFFFFF
    // the increment wraps to 0, which becomes 1.
    do {
      if (++next == 0) next = 1;  // 0 is never a cookie
    } while (FindLocked(next) != m_entries.end());
    try {
      m_entries.push_back({clsid, next, factory});
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    // Only a stored entry takes a reference and advances the counter, so a failed push_back leaves
    // both unchanged.
    factory->AddRef();
    m_lastCookie = next;
    *cookie = next;
    return S_OK;
  }

  HRESULT Revoke(DWORD cookie) {
    IClassFactory* factory = nullptr;
    {
      std::lock_guard lock(m_mutex);
      const auto it = FindLocked(cookie);
      if (it == m_entries.end()) return E_INVALIDARG;
      factory = it->factory;
      m_entries.erase(it);
    }
    // Released after the lock's scope ends, since the factory's destruction may re-enter the
    // table.
    factory->Release();
    return S_OK;
  }

  // The factory registered last for `clsid`, with a reference of the caller's own.
  ComPtr<IClassFactory> Find(REFCLSID clsid) {
    std::lock_guard lock(m_mutex);
    // Searched from the back, so the newest registration wins; revoking it brings an earlier one
    // for the same class back into use.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
      if (IsEqualGUID(it->clsid, clsid)) return ComPtr<IClassFactory>(it->factory);
    }
    return nullptr;
  }

 private:
  std::vector<Registration>::iterator FindLocked(DWORD cookie) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->cookie == cookie) return it;
    }
    return m_entries.end();
  }

  std::mutex m_mutex;
  std::vector<Registration> m_entries;  // in order of registration
  DWORD m_lastCookie = 0;
};

ClassTable& Table() {
  // Never destroyed: registrations may outlive static destruction order, and a factory left
  // registered at exit is not released behind its owner's back.
  static ClassTable* table = new ClassTable();
  return *table;
}

}  // namespace

HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!factory) return E_INVALIDARG;
  try {
    return Table().Register(clsid, factory, cookie);
  } catch (const std::system_error&) {  // the lock could not be taken
    return E_UNEXPECTED;
  }
}

HRESULT RevokeClassObject(DWORD cookie) {
  try {
    return Table().Revoke(cookie);
  } catch (const std::system_error&) {
    return E_UNEXPECTED;
  }
}

HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD /*context*/, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Holds its own reference, so the factory survives a Revoke on another thread while it creates
  // the object.
  ComPtr<IClassFactory> factory;
  try {
    factory = Table().Find(clsid);
  } catch (const std::system_error&) {
    return E_UNEXPECTED;
  }
  if (!factory) factory = FindDefaultClassObject(clsid);
  if (!factory) return REGDB_E_CLASSNOTREG;
  return factory->CreateInstance(outer, iid, out);
}

HRESULT Run(IUnknown* object) {
  if (!object) return E_INVALIDARG;
  IRunnableObject* runnable = nullptr;
  // An object without IRunnableObject needs no running, which counts as success.
  if (FAILED(object->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))) ||
      !runnable) {
    return S_OK;
  }
  const HRESULT hr = runnable->Run(nullptr);
  runnable->Release();
  return hr;
}

}  // namespace trelm::com
