/*
 * Refuses a class request with a nulled result, while the unload and registration calls succeed
 * without work.
 */
#include "server/proxy_stub.h"

extern "C" {

HRESULT TrelmProxyStubGetClassObject(REFCLSID, REFIID, void** out) {
  *out = nullptr;
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT TrelmProxyStubCanUnloadNow(void) {
  return S_OK;
}
HRESULT TrelmProxyStubRegister(void*) {
  return S_OK;
}
HRESULT TrelmProxyStubUnregister(void*) {
  return S_OK;
}
}
