// Hints to the operating system about how a block of memory will be used. Advice only: a system
// that cannot follow it serves the block as before.
#pragma once

#include <cstddef>

namespace trelm::memory {

// Blocks of at least this size, aligned to it, can be backed by huge pages.
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// Asks that the whole huge pages inside [block, block + bytes) be backed by huge pages, so that
// walking a large structure costs a few translation entries instead of one per 4 KiB page.
void AdviseHugePages(void* block, std::size_t bytes);

}  // namespace trelm::memory
