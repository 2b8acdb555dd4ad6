/*
 * Loads the module at the first path asked for and keeps the outcome in a function-local static
 * for the rest of the process, a failed load included. Nothing is thrown for a failure: callers
 * have to test the error text before they call through the export pointers.
 */
#include "tests/server/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace trelm::servertest {
namespace {

ServerModule Load(const std::string& path) {
  ServerModule module;
#if defined(_WIN32)
  // Only an absolute Unix path gets the drive: /b/x.dll becomes Z:\b\x.dll, while a relative or
  // empty path stays without one.
  std::wstring windowsPath = path.empty() || path[0] != '/' ? L"" : L"Z:";
  for (char c : path) windowsPath += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  HMODULE handle = LoadLibraryW(windowsPath.c_str());
  if (!handle) {
    module.error = "LoadLibraryW failed: " + std::to_string(GetLastError());
    return module;
  }
  module.windowsPath = windowsPath;
  auto find = [&](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(handle, name));
  };
#else
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    module.error = dlerror();
    return module;
  }
  auto find = [&](const char* name) { return dlsym(handle, name); };
#endif
  module.handle = handle;
  module.canUnloadNow = reinterpret_cast<CanUnloadNowFn>(find("DllCanUnloadNow"));
  module.getClassObject = reinterpret_cast<GetClassObjectFn>(find("DllGetClassObject"));
  module.registerServer = reinterpret_cast<RegisterFn>(find("DllRegisterServer"));
  module.unregisterServer = reinterpret_cast<RegisterFn>(find("DllUnregisterServer"));
  // The handle is already set here, so a non-null handle alone does not mean the module is usable.
  if (!module.canUnloadNow || !module.getClassObject || !module.registerServer ||
      !module.unregisterServer) {
    module.error = "an export is missing";
  }
  return module;
}

}  // namespace

const ServerModule& LoadServerModule(const std::string& path) {
  static const ServerModule module = Load(path);
  return module;
}

}  // namespace trelm::servertest
