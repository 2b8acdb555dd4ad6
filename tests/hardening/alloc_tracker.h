// Allocation accounting for the hardening tests. The test program replaces the global operator
// new and delete (every form): while a window is armed they count allocations, can make exactly
// one of them fail, and follow the live and peak byte counts, so that a test can tell how much
// memory an operation took and whether it gave everything back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelm::hardening {

struct AllocationCounts {
  std::uint64_t allocations = 0;  // allocations made inside the window
  std::int64_t liveBytes = 0;     // bytes allocated minus bytes freed inside the window
  std::int64_t peakBytes = 0;     // highest liveBytes seen inside the window
  bool failed = false;            // the allocation chosen to fail was reached
};

// Opens a counting window. With `failAt` > 0 the failAt-th allocation inside the window fails
// (a throwing operator new throws std::bad_alloc, a nothrow one returns null); every other
// allocation succeeds.
void BeginAllocationWindow(std::uint64_t failAt = 0);
// Closes the window and returns what it saw.
AllocationCounts EndAllocationWindow();

// Bytes currently allocated through operator new by the whole program (for leak checks across
// a whole operation, including memory that a window-opening function allocated before).
std::int64_t LiveBytes();

// RAII form of a window.
class AllocationWindow {
 public:
  explicit AllocationWindow(std::uint64_t failAt = 0) { BeginAllocationWindow(failAt); }
  AllocationWindow(const AllocationWindow&) = delete;
  AllocationWindow& operator=(const AllocationWindow&) = delete;
  ~AllocationWindow() {
    if (!m_ended) EndAllocationWindow();
  }
  AllocationCounts End() {
    m_ended = true;
    return EndAllocationWindow();
  }

 private:
  bool m_ended = false;
};

}  // namespace trelm::hardening
