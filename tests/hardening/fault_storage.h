// Stream fault injection for the hardening tests. The test program is linked with the linker's
// symbol wrapping of trelm::storage::OpenStorageFile (see tests/hardening/CMakeLists.txt), so the
// region load's own call opens the real compound file and gets it back wrapped in a decorator.
// The decorator counts every Read and Skip of every stream the load opens and makes the chosen
// one fail.
#pragma once

#include <cstdint>

#include "platform/com_types.h"

namespace trelm::hardening {

enum class StreamFault {
  None,
  ReadError,  // the n-th Read returns kInjectedReadError and delivers nothing
  ShortRead,  // the n-th Read succeeds but delivers only half of what was asked (rounded down)
  SkipError,  // the n-th Skip returns kInjectedSkipError
};

inline constexpr HRESULT kInjectedReadError = STG_E_READFAULT;
inline constexpr HRESULT kInjectedSkipError = STG_E_INVALIDFUNCTION;

struct StreamFaultCounts {
  std::uint64_t reads = 0;  // Read calls seen
  std::uint64_t skips = 0;  // Skip calls seen
  std::uint64_t opens = 0;  // OpenStorageFile calls that went through the decorator
  bool injected = false;    // the chosen call was reached
  // Name of the stream the fault hit (kept in place: filling it must not allocate while a test
  // counts the load's memory).
  char faultStream[32] = {};
};

// Arms the decorator: from now on the n-th call of the kind `fault` names fails (n counts from 1;
// n = 0 or StreamFault::None only counts). Counts start again at zero.
void ArmStreamFault(StreamFault fault, std::uint64_t n);
StreamFaultCounts StreamFaultResult();

}  // namespace trelm::hardening
