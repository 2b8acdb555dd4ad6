/* The proxy/stub's entry points, bound to the RPC runtime. C, because rpcproxy.h describes the
   proxy/stub tables for C only. */
#include <objbase.h>
#include <rpcproxy.h>

#include "TrelmRegion.h"

/* Defined by the generated proxy file list (dlldata), built with prefixed entry points so that
   the module's own exports stay the only ones. */
extern const ProxyFileInfo* aProxyFileList[];
extern CStdPSFactoryBuffer gPFactory;

HRESULT TrelmProxyStubGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return NdrDllGetClassObject(clsid, iid, out, aProxyFileList, &IID_ITrelmRegionObj, &gPFactory);
}

HRESULT TrelmProxyStubCanUnloadNow(void) {
  return NdrDllCanUnloadNow(&gPFactory);
}

HRESULT TrelmProxyStubRegister(void* module) {
  return NdrDllRegisterProxy((HMODULE)module, aProxyFileList, &IID_ITrelmRegionObj);
}

HRESULT TrelmProxyStubUnregister(void* module) {
  return NdrDllUnregisterProxy((HMODULE)module, aProxyFileList, &IID_ITrelmRegionObj);
}
