#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#include "platform/zeroed_memory.h"

namespace trelm::memory {
namespace {

// Blocks from this size on are mapped; smaller ones are cheaper to clear on the heap.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t value, std::size_t unit) {
  return (value + unit - 1) / unit * unit;
}

}  // namespace

void* AllocateZeroed(std::size_t bytes) {
  if (bytes < kMappedFrom) return std::calloc(1, bytes ? bytes : 1);
  // Whole huge pages: a partial one at the end would be served 4 KiB at a time.
  const std::size_t length = RoundUp(bytes, kHugePage);
  if (length < bytes || length + kHugePage < length) return nullptr;
  // Map a huge page more than needed, keep the part that starts on a huge-page boundary.
  void* mapped =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t start = RoundUp(base, kHugePage);
  if (start > base) munmap(mapped, start - base);
  const std::uintptr_t end = base + length + kHugePage;
  if (end > start + length) munmap(reinterpret_cast<void*>(start + length), end - (start + length));
  void* block = reinterpret_cast<void*>(start);
  // Advice only: without huge pages the block is an ordinary zeroed mapping.
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

void FreeZeroed(void* block, std::size_t bytes) {
  if (!block) return;
  if (bytes < kMappedFrom) {
    std::free(block);
    return;
  }
  munmap(block, RoundUp(bytes, kHugePage));
}

}  // namespace trelm::memory
