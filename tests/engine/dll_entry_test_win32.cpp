// TrelmEngine.dll's entry point on a processor it refuses: the load fails with
// ERROR_DLL_INIT_FAILED, nothing of the DLL runs (neither its constructors nor its DllMain) and
// the process goes on; on a processor it accepts, the C runtime starts the DLL as usual. Two DLLs
// with the same entry point stand for the two processors (entry_dll_win32.cpp).
#include <windows.h>

#include <gtest/gtest.h>

namespace {

bool Marked(const wchar_t* name) {
  wchar_t value[4];
  return GetEnvironmentVariableW(name, value, 4) != 0;
}

void ClearMarks() {
  SetEnvironmentVariableW(L"TRELM_ENTRY_DLL_CONSTRUCTED", nullptr);
  SetEnvironmentVariableW(L"TRELM_ENTRY_DLL_MAIN", nullptr);
}

TEST(DllEntry, RefusedProcessorFailsTheLoadBeforeAnythingRuns) {
  ClearMarks();
  SetLastError(0);
  HMODULE module = LoadLibraryW(L"entry-dll-refusing.dll");
  const DWORD error = GetLastError();
  if (module) FreeLibrary(module);
  EXPECT_EQ(module, nullptr);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_FALSE(Marked(L"TRELM_ENTRY_DLL_CONSTRUCTED"));
  EXPECT_FALSE(Marked(L"TRELM_ENTRY_DLL_MAIN"));
  // Asked again, it refuses again.
  EXPECT_EQ(LoadLibraryW(L"entry-dll-refusing.dll"), nullptr);
}

TEST(DllEntry, AcceptedProcessorStartsTheRuntime) {
  ClearMarks();
  HMODULE module = LoadLibraryW(L"entry-dll-accepting.dll");
  ASSERT_NE(module, nullptr) << GetLastError();
  EXPECT_TRUE(Marked(L"TRELM_ENTRY_DLL_CONSTRUCTED"));
  EXPECT_TRUE(Marked(L"TRELM_ENTRY_DLL_MAIN"));
  using Answer = int (*)();
  const auto answer =
      reinterpret_cast<Answer>(reinterpret_cast<void*>(GetProcAddress(module, "EntryDllAnswer")));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace
