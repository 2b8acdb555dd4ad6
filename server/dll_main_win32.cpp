// The module's start and end on Windows. At process attach the class library's DLL start creates
// the module's activation context from its manifest (resource 2), which the module-state guard
// of every interface method activates; then the application object learns the module handle and
// runs its InitInstance. At process detach: ExitInstance, then the context goes.
#include <windows.h>

#include "platform/afx/module_state.h"
#include "server/app.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    // Without a context the guards do nothing; the module still loads.
    trelm::afx::CreateModuleActivationContext(instance, 2);
    theApp.m_hInstance = instance;
    return theApp.InitInstance() ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) {
    theApp.ExitInstance();
    trelm::afx::ReleaseModuleActivationContext();
  }
  return TRUE;
}
