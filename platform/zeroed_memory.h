// Zero-filled blocks for large working buffers (the intermediate buffer of a draw). Large blocks
// come as fresh pages from the operating system, which hands them out zeroed, so nothing clears
// them; on Linux they are backed by huge pages where the system allows, so touching one costs a
// few faults instead of one per 4 KiB page. Small blocks come from the heap, cleared.
#pragma once

#include <cstddef>

namespace trelm::memory {

// A block of `bytes` zero bytes (at least one byte is allocated), or null when it cannot be had.
void* AllocateZeroed(std::size_t bytes);

// Frees a block of AllocateZeroed; `bytes` is the size it was allocated with. Null does nothing.
void FreeZeroed(void* block, std::size_t bytes);

}  // namespace trelm::memory
