// Writability asked of the kernel afresh at every call, so that a buffer unmapped or protected
// since an earlier call is refused: no answer is kept (only the open maps file the query goes
// through). The per-mapping query costs the same in a process with thousands of mappings as in
// one with a few; the mapping list, read where the kernel lacks the query, grows with them;
// without /proc the pages themselves are probed.
#include "platform/memory.h"

#include <atomic>
#include <cstdint>

#include "platform/linux/writable_check.h"

namespace trelm::memory {

namespace {

// Set once the kernel is seen to lack the per-mapping query, which it cannot gain later.
std::atomic<bool> g_noMappingQuery{false};

}  // namespace

bool IsWritable(void* p, std::size_t size) {
  using linux_check::Answer;
  if (size == 0) return true;
  const auto first = reinterpret_cast<std::uintptr_t>(p);
  if (size - 1 > UINTPTR_MAX - first) return false;
  const std::uintptr_t last = first + (size - 1);
  if (!g_noMappingQuery.load(std::memory_order_relaxed)) {
    const Answer answer = linux_check::QueryMappings(first, last);
    if (answer != Answer::kCannotTell) return answer == Answer::kWritable;
  }
  const Answer listed = linux_check::ReadMappingList(first, last);
  if (listed != Answer::kCannotTell) {
    // /proc is there, so it was the query the kernel refused.
    g_noMappingQuery.store(true, std::memory_order_relaxed);
    return listed == Answer::kWritable;
  }
  return linux_check::ProbePages(first, last) == Answer::kWritable;
}

}  // namespace trelm::memory
