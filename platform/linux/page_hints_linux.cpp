/*
 * Advises the kernel to use huge pages for the aligned part of a block, rounding its start up and
 * end down; blocks without one are skipped.
 */
#include <sys/mman.h>

#include <cstdint>

#include "platform/page_hints.h"

namespace trelm::memory {

void AdviseHugePages(void* block, std::size_t bytes) {
  const auto begin = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (begin + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  const std::uintptr_t end = (begin + bytes) / kHugePageSize * kHugePageSize;
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace trelm::memory
