// The proxy/stub of ITrelmRegionObj, generated from server/TrelmRegion.idl (interpreted format
// strings) and served by the RPC runtime under the class identifier IID_ITrelmRegionObj. Linux
// has no RPC runtime: there is no proxy/stub class, nothing to register, and nothing that keeps
// the module loaded.
#pragma once

#include "platform/com_types.h"

extern "C" {

// NdrDllGetClassObject with the proxy file list and the proxy/stub class. `out` must not be null:
// the runtime writes through it before it looks at the class.
HRESULT TrelmProxyStubGetClassObject(REFCLSID clsid, REFIID iid, void** out);
// NdrDllCanUnloadNow for the proxy/stub factory.
HRESULT TrelmProxyStubCanUnloadNow(void);
// NdrDllRegisterProxy / NdrDllUnregisterProxy with the module handle.
HRESULT TrelmProxyStubRegister(void* module);
HRESULT TrelmProxyStubUnregister(void* module);
}
