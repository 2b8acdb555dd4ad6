// Table-driven QueryInterface. A class lists the interfaces it answers in a static table, in the
// order they are tried; IUnknown is answered through the first entry, which must be a cast of the
// object to one of its own interfaces (so every IUnknown of the object is the same pointer).
#pragma once

#include "platform/com_types.h"

namespace trelm::atl {

struct QiEntry {
  const IID* iid;  // null ends the table
  // Answers the query for `iid` on the object at `self`; sets *out and takes a reference on
  // success.
  HRESULT (*answer)(void* self, REFIID iid, void** out);
};

// An entry answered by the object itself, as interface I.
template <class T, class I>
HRESULT QiCast(void* self, REFIID, void** out) {
  I* itf = static_cast<I*>(static_cast<T*>(self));
  itf->AddRef();
  *out = itf;
  return S_OK;
}

// An entry handed on to an aggregated inner object, whose IUnknown `Inner` gives (null: the
// interface is not offered).
template <class T, IUnknown* (T::*Inner)() const>
HRESULT QiDelegate(void* self, REFIID iid, void** out) {
  IUnknown* inner = (static_cast<T*>(self)->*Inner)();
  if (!inner) return E_NOINTERFACE;
  return inner->QueryInterface(iid, out);
}

// Walks `entries` for `iid`. Clears *out on failure.
inline HRESULT InternalQueryInterface(void* self, const QiEntry* entries, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (IsEqualIID(iid, IID_IUnknown)) return entries[0].answer(self, iid, out);
  for (const QiEntry* e = entries; e->iid; ++e) {
    if (IsEqualIID(iid, *e->iid)) {
      HRESULT hr = e->answer(self, iid, out);
      if (FAILED(hr)) *out = nullptr;
      return hr;
    }
  }
  return E_NOINTERFACE;
}

}  // namespace trelm::atl
