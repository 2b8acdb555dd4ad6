// A DLL started by the entry point of TrelmEngine.dll (engine/server/dll_entry_win32.h), with a
// processor test that always refuses (TRELM_ENTRY_ACCEPTS 0) or always accepts (1). Its
// constructor and DllMain mark the process environment, so that the test sees whether the C
// runtime ever started it.
#include <windows.h>

#include "engine/server/dll_entry_win32.h"

namespace {

bool Decision() {
  return TRELM_ENTRY_ACCEPTS != 0;
}

struct MarkStarted {
  MarkStarted() { SetEnvironmentVariableW(L"TRELM_ENTRY_DLL_CONSTRUCTED", L"1"); }
} g_markStarted;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) SetEnvironmentVariableW(L"TRELM_ENTRY_DLL_MAIN", L"1");
  return TRUE;
}

extern "C" BOOL WINAPI TestDllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return trelm::engine::StartIfSupported<Decision>(instance, reason, reserved);
}

extern "C" __declspec(dllexport) int EntryDllAnswer() {
  return 42;
}
