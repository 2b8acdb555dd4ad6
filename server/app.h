// CTrelmRegionApp: the module's application object. Its start records the module handle, which
// the proxy/stub registration and the registrar's resource and path look-ups need.
#pragma once

#include "platform/afx/winapp.h"

class CTrelmRegionApp : public CWinApp {
 public:
  CTrelmRegionApp();
  int InitInstance() override;
  int ExitInstance() override;
};

extern CTrelmRegionApp theApp;

namespace trelm::server {

// The module handle recorded by InitInstance (HINSTANCE on Windows); null before.
void* ModuleHandle();
// Records the handle; InitInstance calls it with the application object's m_hInstance.
void SetModuleHandle(void* handle);

}  // namespace trelm::server
