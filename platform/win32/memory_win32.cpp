/*
 * Probes a range for write access; an empty range passes whatever the pointer.
 */
#include "platform/memory.h"

#include <windows.h>

namespace trelm::memory {

bool IsWritable(void* p, std::size_t size) {
  return size == 0 || !IsBadWritePtr(p, size);
}

}  // namespace trelm::memory
