// The registration host on Windows.
#include <windows.h>
// After windows.h, which it needs.
#include <oleauto.h>

#include "platform/registry/registry_win32.h"
#include "server/app.h"
#include "server/module.h"
#include "server/registration_host.h"

namespace trelm::server {
namespace {

// Resources and the path are looked up through ModuleHandle(), which has to be set by then: with a
// null handle Windows would use the process's executable instead.
class Win32RegistrationHost : public RegistrationHost {
 public:
  // The leading :: is needed here and below; without it the name would resolve to this member and
  // recurse.
  LCID GetThreadLocale() override { return ::GetThreadLocale(); }
  void SetThreadLocale(LCID locale) override { ::SetThreadLocale(locale); }

  HRESULT LoadScript(int id, std::string& script) override {
    HMODULE module = static_cast<HMODULE>(ModuleHandle());
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    if (!info) return HRESULT_FROM_WIN32(GetLastError());
    HGLOBAL data = LoadResource(module, info);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return HRESULT_FROM_WIN32(GetLastError());
    // Resource data carries no terminator, so the length comes from SizeofResource.
    script.assign(static_cast<const char*>(bytes), SizeofResource(module, info));
    return S_OK;
  }

  registry::Registry& GetRegistry() override { return m_registry; }

  HRESULT GetModulePath(WideString& path) override {
    wchar_t buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(static_cast<HMODULE>(ModuleHandle()), buffer, MAX_PATH);
    if (n == 0) return HRESULT_FROM_WIN32(GetLastError());
    // A truncated path is reported as n == MAX_PATH. The count leaves out the terminator, so the
    // longest path accepted has 259 characters.
    if (n == MAX_PATH) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
    path.assign(buffer, n);
    return S_OK;
  }

  HRESULT RegisterTypeLibrary() override {
    WideString path;
    HRESULT hr = GetModulePath(path);
    if (FAILED(hr)) return hr;
    ITypeLib* typeLib = nullptr;
    // REGKIND_NONE loads the library without registering it; the explicit call below does that,
    // and its result is kept across Release.
    if (FAILED(hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &typeLib))) return hr;
    hr = RegisterTypeLib(typeLib, path.data(), nullptr);
    typeLib->Release();
    return hr;
  }

  HRESULT UnregisterTypeLibrary() override {
    return UnRegisterTypeLib(_AtlModule.LibId(), 1, 0, 0, SYS_WIN32);
  }

 private:
  registry::Win32Registry m_registry;
};

}  // namespace

RegistrationHost& ModuleRegistrationHost() {
  static Win32RegistrationHost host;
  return host;
}

}  // namespace trelm::server
