// TrelmEngine.dll: the reference render engine as an in-process server of its own. Its four
// stdcall exports are named by TrelmEngine.def. It registers only its own class key, and only
// when the user registers it (regsvr32); TrelmRegion.dll never does.
#include <windows.h>

#include "engine/reference_engine.h"
#include "engine/server/engine_registration.h"
#include "platform/registry/registry_win32.h"

namespace {

HRESULT ModulePath(trelm::WideString& path) {
  HMODULE module = nullptr;
  // The module holding this function: the DLL itself.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ModulePath), &module)) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameW(module, buffer, MAX_PATH);
  if (n == 0) return HRESULT_FROM_WIN32(GetLastError());
  if (n == MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  path.assign(buffer, n);
  return S_OK;
}

HRESULT Register(bool reg) {
  trelm::WideString path;
  const HRESULT hr = ModulePath(path);
  if (FAILED(hr)) return hr;
  trelm::registry::Win32Registry registry;
  return trelm::engine::ApplyEngineRegistration(registry, path, reg);
}

}  // namespace

extern "C" {

HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  return trelm::engine::ReferenceEngineCanUnload() ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualGUID(clsid, CLSID_RenderEngine)) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* factory = trelm::engine::CreateReferenceEngineFactory();
  if (!factory) return E_OUTOFMEMORY;
  const HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  return Register(true);
}

HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  return Register(false);
}

}  // extern "C"
