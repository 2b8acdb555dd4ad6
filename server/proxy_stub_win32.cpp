#include <windows.h>
#include <rpcproxy.h>

#include "component/itrelmregionobj.h"
#include "server/app.h"
#include "server/proxy_stub.h"

// Defined by the generated proxy file list (dlldata), built with prefixed entry points so that
// the module's own exports stay the only ones.
extern "C" const ProxyFileInfo* aProxyFileList[];
extern "C" CStdPSFactoryBuffer gPFactory;

namespace trelm::server {

HRESULT ProxyStubGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return NdrDllGetClassObject(clsid, iid, out, aProxyFileList, &IID_ITrelmRegionObj, &gPFactory);
}

HRESULT ProxyStubCanUnloadNow() { return NdrDllCanUnloadNow(&gPFactory); }

HRESULT ProxyStubRegister() {
  return NdrDllRegisterProxy(static_cast<HMODULE>(ModuleHandle()), aProxyFileList,
                             &IID_ITrelmRegionObj);
}

HRESULT ProxyStubUnregister() {
  return NdrDllUnregisterProxy(static_cast<HMODULE>(ModuleHandle()), aProxyFileList,
                               &IID_ITrelmRegionObj);
}

}  // namespace trelm::server
