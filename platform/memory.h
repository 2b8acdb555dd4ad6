// Checks on memory that a caller hands in.
#pragma once

#include <cstddef>

namespace trelm::memory {

// True when every byte of [p, p + size) may be written by this process; a size of 0 is always
// writable. Nothing is written and an address that is not mapped gives false instead of a fault.
// Windows: IsBadWritePtr. Linux: the mappings covering the range must all allow writing, as the
// kernel reports them through /proc/self/maps (the per-mapping query where the kernel has it, else
// the list), or, without /proc, as probes of the pages show; nothing is allocated. Both answer for
// the moment of the call only.
bool IsWritable(void* p, std::size_t size);

}  // namespace trelm::memory
