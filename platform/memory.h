// Checks on memory that a caller hands in.
#pragma once

#include <cstddef>

namespace trelm::memory {

// True when every byte of [p, p + size) may be written by this process; a size of 0 is always
// writable. Nothing is written and an address that is not mapped gives false instead of a fault.
// Windows: IsBadWritePtr. Linux: the mappings of /proc/self/maps, each covering part of the
// range with write permission; std::bad_alloc when the list cannot be read into memory. Both
// answer for the moment of the call only.
bool IsWritable(void* p, std::size_t size);

}  // namespace trelm::memory
