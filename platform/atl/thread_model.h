// The multi-threaded model of the object layer: reference counts change by interlocked
// operations, and each object carries a critical section of its own.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/com_types.h"

namespace trelm::atl {

// A critical section that lives as long as its owner. Like the platform's, the thread that holds
// it may enter it again.
class CComAutoCriticalSection {
 public:
  void Lock() { m_mutex.lock(); }
  void Unlock() { m_mutex.unlock(); }

 private:
  std::recursive_mutex m_mutex;
};

struct CComMultiThreadModel {
  using AutoCriticalSection = CComAutoCriticalSection;
  // Interlocked increment and decrement; both answer the new value.
  static LONG Increment(std::atomic<LONG>& value) { return ++value; }
  static LONG Decrement(std::atomic<LONG>& value) { return --value; }
};

}  // namespace trelm::atl
