#include "platform/page_hints.h"

namespace trelm::memory {

// Large pages on Windows need a privilege that a component cannot count on; ordinary pages serve.
void AdviseHugePages(void*, std::size_t) {}

}  // namespace trelm::memory
