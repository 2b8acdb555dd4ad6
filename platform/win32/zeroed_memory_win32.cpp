#include <windows.h>

#include <cstdlib>

#include "platform/zeroed_memory.h"

namespace trelm::memory {
namespace {

// Blocks from this size on come from VirtualAlloc, whose pages are zero when committed.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

}  // namespace

void* AllocateZeroed(std::size_t bytes) {
  if (bytes < kMappedFrom) return std::calloc(1, bytes ? bytes : 1);
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void FreeZeroed(void* block, std::size_t bytes) {
  if (!block) return;
  if (bytes < kMappedFrom) {
    std::free(block);
    return;
  }
  VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace trelm::memory
