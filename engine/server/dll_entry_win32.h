// The entry point of a DLL that needs a processor feature for all of its own code: on a processor
// without it the DLL refuses to load (LoadLibrary fails with ERROR_DLL_INIT_FAILED,
// CoCreateInstance with the load's failure) before the C runtime starts, so that none of the code
// built for the feature runs, its constructors included; with it, the C runtime's entry point
// starts the DLL as usual. Compiled without the feature itself.
//
// The DLL names its instantiation as its entry point (the linker's --entry), for example
//   extern "C" BOOL WINAPI TrelmEngineEntry(HINSTANCE i, DWORD r, LPVOID p) {
//     return trelm::engine::StartIfSupported<ProcessorHasSse2>(i, r, p);
//   }
#pragma once

#include <windows.h>

// The C runtime's entry point of a DLL (mingw-w64's dllcrt2.o).
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE instance, DWORD reason, LPVOID reserved);

namespace trelm::engine {

template <bool (*Supported)()>
BOOL StartIfSupported(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  // Set at the process attach the runtime was started for; the loader calls the entry point for
  // the detach of a refused attach too, when there is nothing to stop.
  static bool started = false;
  if (reason == DLL_PROCESS_ATTACH) {
    if (!Supported()) return FALSE;
    started = true;
  }
  if (!started) return TRUE;
  return DllMainCRTStartup(instance, reason, reserved);
}

}  // namespace trelm::engine
