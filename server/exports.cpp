// The four entry points of the in-process server.
#include "server/exports.h"

#include "server/app.h"
#include "server/class_table.h"
#include "server/module.h"
#include "server/proxy_stub.h"
#include "server/registration_host.h"

using namespace trelm::server;

extern "C" {

TRELM_EXPORT HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  HRESULT hr = TrelmProxyStubCanUnloadNow();
  if (hr != S_OK) return hr;
  // Our class library keeps no objects of its own; the lock count decides.
  return _AtlModule.GetLockCount() == 0 ? S_OK : S_FALSE;
}

TRELM_EXPORT HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  // Checked before the proxy/stub runtime sees the request: it writes through the pointer first,
  // so a null one would crash the caller instead of answering E_POINTER.
  if (!out) return E_POINTER;
  if (TrelmProxyStubGetClassObject(clsid, iid, out) == S_OK) return S_OK;
  *out = nullptr;
  return GetClassObject(clsid, iid, out);
}

TRELM_EXPORT HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  HRESULT hr = RegisterModule(ModuleRegistrationHost());
  if (FAILED(hr)) return hr;
  return TrelmProxyStubRegister(ModuleHandle());
}

TRELM_EXPORT HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  HRESULT hr = UnregisterModule(ModuleRegistrationHost());
  if (FAILED(hr)) return hr;
  // The proxy/stub is registered once more and then unregistered, so that its unregistration
  // finds every key it removes whatever state an earlier run left.
  if (FAILED(hr = TrelmProxyStubRegister(ModuleHandle()))) return hr;
  return TrelmProxyStubUnregister(ModuleHandle());
}

}  // extern "C"
