// Stream fault injection for the hardening tests: a decorator over any storage stream that makes
// a chosen call fail. Two ways to choose it:
//   - by call: the n-th Read or the n-th Skip of all decorated streams fails;
//   - by place: the read that reaches a given byte offset of a named stream delivers the bytes
//     before it and then fails, or ends the stream there.
// The test program is linked with the linker's symbol wrapping of trelm::storage::OpenStorageFile
// (see tests/hardening/CMakeLists.txt), so a region load's own call opens the real compound file
// and gets its streams back decorated.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/com_types.h"
#include "platform/storage.h"

namespace trelm::hardening {

enum class StreamFault {
  None,
  ReadError,  // the chosen Read fails with kInjectedReadError
  ShortRead,  // the chosen Read delivers less and succeeds: the stream ends there
  SkipError,  // the chosen Skip fails with kInjectedSkipError (by call only)
};

inline constexpr HRESULT kInjectedReadError = STG_E_READFAULT;
inline constexpr HRESULT kInjectedSkipError = STG_E_INVALIDFUNCTION;

struct StreamFaultCounts {
  std::uint64_t reads = 0;  // Read calls seen
  std::uint64_t skips = 0;  // Skip calls seen
  std::uint64_t opens = 0;  // OpenStorageFile calls that went through the decorator
  bool injected = false;    // the chosen call was reached
  // Name of the stream the fault hit (kept in place: filling it must not allocate while a test
  // counts memory).
  char faultStream[32] = {};
};

// The n-th call of the kind `fault` names fails (n counts from 1; StreamFault::None or n = 0
// only counts). Counts start again at zero.
void ArmStreamFault(StreamFault fault, std::uint64_t n);
// The read of stream `stream` that reaches byte `offset` delivers the bytes before it, then
// fails (ReadError) or ends the stream (ShortRead). `stream` must outlive the run.
void ArmStreamFaultAt(StreamFault fault, const char* stream, std::uint64_t offset);
StreamFaultCounts StreamFaultResult();

// Wraps `inner` (called `name`) in the decorator.
std::unique_ptr<storage::Stream> MakeFaultStream(std::unique_ptr<storage::Stream> inner,
                                                 const char* name);

}  // namespace trelm::hardening
