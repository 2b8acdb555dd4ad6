// The proxy/stub of ITrelmRegionObj, generated from server/TrelmRegion.idl (interpreted format
// strings) and served by the RPC runtime under the class identifier IID_ITrelmRegionObj. Linux
// has no RPC runtime: there is no proxy/stub class, nothing to register, and nothing that keeps
// the module loaded.
#pragma once

#include "platform/com_types.h"

namespace trelm::server {

// NdrDllGetClassObject with the proxy file list and the proxy/stub class. `out` must not be null:
// the runtime writes through it before it looks at the class.
HRESULT ProxyStubGetClassObject(REFCLSID clsid, REFIID iid, void** out);
// NdrDllCanUnloadNow for the proxy/stub factory.
HRESULT ProxyStubCanUnloadNow();
// NdrDllRegisterProxy / NdrDllUnregisterProxy with the module handle.
HRESULT ProxyStubRegister();
HRESULT ProxyStubUnregister();

}  // namespace trelm::server
