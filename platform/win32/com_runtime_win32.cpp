#include "platform/com_runtime.h"

#include <ole2.h>

namespace trelm::com {

HRESULT CreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) {
  return CoCreateInstance(clsid, outer, context, iid, out);
}

HRESULT Run(IUnknown* object) {
  // OleRun dereferences its argument; a null object is refused here as on Linux.
  if (!object) return E_INVALIDARG;
  return OleRun(object);
}

HRESULT RegisterClassObject(REFCLSID clsid, IClassFactory* factory, DWORD* cookie) {
  return CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, cookie);
}

HRESULT RevokeClassObject(DWORD cookie) {
  return CoRevokeClassObject(cookie);
}

}  // namespace trelm::com
