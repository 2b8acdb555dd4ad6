// The test program's global operator new fails (throws std::bad_alloc) for requests of at least
// a chosen size while a FailLargeAllocations object lives; otherwise it allocates as usual.
#pragma once

#include <cstddef>

namespace trelm::componenttest {

class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t atLeast);
  ~FailLargeAllocations();
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

}  // namespace trelm::componenttest
