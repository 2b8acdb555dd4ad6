// Loads the built server module into the test process and finds its four exports: dlopen on
// Linux, LoadLibraryW on Windows (where the build tree's Unix path is reached through drive Z:).
#pragma once

#include <string>

#include "platform/com_types.h"

namespace trelm::servertest {

using CanUnloadNowFn = HRESULT(STDMETHODCALLTYPE*)();
using GetClassObjectFn = HRESULT(STDMETHODCALLTYPE*)(REFCLSID, REFIID, void**);
using RegisterFn = HRESULT(STDMETHODCALLTYPE*)();

struct ServerModule {
  CanUnloadNowFn canUnloadNow = nullptr;
  GetClassObjectFn getClassObject = nullptr;
  RegisterFn registerServer = nullptr;
  RegisterFn unregisterServer = nullptr;
  std::string error;  // why loading failed, when it did
  void* handle = nullptr;
#if defined(_WIN32)
  std::wstring windowsPath;  // the path the module was loaded from
#endif
};

// Loads `path` once per process; later calls give the same module.
const ServerModule& LoadServerModule(const std::string& path);

}  // namespace trelm::servertest
