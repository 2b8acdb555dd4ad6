/*
 * Replaces the global operator new and delete with versions built on malloc and free. Both forms
 * of new go through Allocate, which compares the request with one process-wide limit; a
 * FailLargeAllocations object lowers that limit and its destructor lifts it again.
 */
#include "tests/component/failing_new.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::atomic<std::size_t> g_failAtLeast{std::numeric_limits<std::size_t>::max()};

void* Allocate(std::size_t size) {
  if (size >= g_failAtLeast.load(std::memory_order_relaxed)) throw std::bad_alloc();
  // malloc(0) may return NULL, which would look like a failure, so a zero request asks for one
  // byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace trelm::componenttest {

FailLargeAllocations::FailLargeAllocations(std::size_t atLeast) {
  g_failAtLeast = atLeast;
}
FailLargeAllocations::~FailLargeAllocations() {
  // Sets no limit rather than the previous one, so these objects must not be nested.
  g_failAtLeast = std::numeric_limits<std::size_t>::max();
}

}  // namespace trelm::componenttest

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
