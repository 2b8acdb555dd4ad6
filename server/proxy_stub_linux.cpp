#include "server/proxy_stub.h"

namespace trelm::server {

HRESULT ProxyStubGetClassObject(REFCLSID, REFIID, void** out) {
  *out = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ProxyStubCanUnloadNow() { return S_OK; }
HRESULT ProxyStubRegister() { return S_OK; }
HRESULT ProxyStubUnregister() { return S_OK; }

}  // namespace trelm::server
