// TrelmEngine.dll's entry point. The engine computes its floating point with SSE2 on 32-bit x86
// as on 64-bit (engine/CMakeLists.txt), so the DLL loads only on a processor with SSE2.
#include "engine/server/dll_entry_win32.h"
#include "render/cpu_id.h"

namespace {

bool ProcessorHasSse2() {
  return (trelm::render::InitCpuFlags() & trelm::render::kCpuHasSSE2) != 0;
}

}  // namespace

extern "C" BOOL WINAPI TrelmEngineEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return trelm::engine::StartIfSupported<ProcessorHasSse2>(instance, reason, reserved);
}
