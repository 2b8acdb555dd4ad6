// The module's start and end on Windows: the application object learns the module handle and
// runs its InitInstance at process attach, its ExitInstance at process detach.
#include <windows.h>

#include "server/app.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    theApp.m_hInstance = instance;
    return theApp.InitInstance() ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) theApp.ExitInstance();
  return TRUE;
}
