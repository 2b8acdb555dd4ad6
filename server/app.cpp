#include "server/app.h"

namespace {
void* g_moduleHandle = nullptr;
}

CTrelmRegionApp theApp;

#if !defined(_WIN32)
namespace {
// The shared library's start and end: right after the application object in this file, so it is
// constructed first. Linux has no module handle that the module needs.
struct ModuleStart {
  ModuleStart() { theApp.InitInstance(); }
  ~ModuleStart() { theApp.ExitInstance(); }
} g_moduleStart;
}  // namespace
#endif

CTrelmRegionApp::CTrelmRegionApp() : CWinApp("TrelmRegion") {}

int CTrelmRegionApp::InitInstance() {
  trelm::server::SetModuleHandle(m_hInstance);
  return CWinApp::InitInstance();
}

int CTrelmRegionApp::ExitInstance() {
  return CWinApp::ExitInstance();
}

namespace trelm::server {

void* ModuleHandle() {
  return g_moduleHandle;
}
void SetModuleHandle(void* handle) {
  g_moduleHandle = handle;
}

}  // namespace trelm::server
