// Replaced global allocation functions. Sizes are taken from the C library's usable-size query,
// so no header is put in front of a block and AddressSanitizer still sees the exact block that
// malloc handed out.
//
// Built with TRELM_TRACK_MALLOC (and linked with --wrap for malloc, calloc, realloc and free),
// the C allocation calls of our own code (BSTRs, the draw's buffers) are counted and can fail as
// well; the C++ runtime's own calls are not wrapped.
#include "tests/hardening/alloc_tracker.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

#if defined(TRELM_TRACK_MALLOC)
extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void* __real_realloc(void* p, std::size_t size);
extern "C" void __real_free(void* p);
#define TRELM_RAW_MALLOC __real_malloc
#define TRELM_RAW_FREE __real_free
#else
#define TRELM_RAW_MALLOC std::malloc
#define TRELM_RAW_FREE std::free
#endif

namespace trelm::hardening {
namespace {

std::atomic<bool> g_armed{false};
std::atomic<std::uint64_t> g_failAt{0};
std::atomic<std::uint64_t> g_count{0};
std::atomic<bool> g_failed{false};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_windowBase{0};
std::atomic<std::int64_t> g_peak{0};

// `align` is 0 for a block from malloc, else the alignment it was allocated with. The Windows C
// runtime cannot size an aligned block; the only over-aligned blocks of ours are the region
// pool's 2 MiB chunks, which the small files of these tests never need, so such blocks go
// uncounted there.
std::size_t UsableSize(void* p, std::size_t align) {
#if defined(_WIN32)
  return align ? 0 : _msize(p);
#else
  (void)align;
  return malloc_usable_size(p);
#endif
}

// Decides whether this allocation is the one to fail.
bool ShouldFail() {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  const std::uint64_t n = g_count.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::uint64_t failAt = g_failAt.load(std::memory_order_relaxed);
  if (failAt != 0 && n == failAt) {
    g_failed.store(true, std::memory_order_relaxed);
    return true;
  }
  return false;
}

void Account(void* p, std::size_t align) {
  const auto size = static_cast<std::int64_t>(UsableSize(p, align));
  const std::int64_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
  if (g_armed.load(std::memory_order_relaxed)) {
    const std::int64_t inWindow = live - g_windowBase.load(std::memory_order_relaxed);
    std::int64_t peak = g_peak.load(std::memory_order_relaxed);
    while (inWindow > peak && !g_peak.compare_exchange_weak(peak, inWindow)) {
    }
  }
}

void* Allocate(std::size_t size) {
  if (ShouldFail()) return nullptr;
  void* p = TRELM_RAW_MALLOC(size == 0 ? 1 : size);
  if (p) Account(p, 0);
  return p;
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  if (ShouldFail()) return nullptr;
  const auto a = static_cast<std::size_t>(align);
  const std::size_t n = size == 0 ? a : (size + a - 1) / a * a;
#if defined(_WIN32)
  void* p = _aligned_malloc(n, a);
#else
  void* p = std::aligned_alloc(a, n);
#endif
  if (p) Account(p, a);
  return p;
}

void Unaccount(std::int64_t bytes) {
  g_live.fetch_sub(bytes, std::memory_order_relaxed);
}

void Free(void* p, std::size_t align) {
  if (!p) return;
  Unaccount(static_cast<std::int64_t>(UsableSize(p, align)));
#if defined(_WIN32)
  if (align) {
    _aligned_free(p);
    return;
  }
#endif
  TRELM_RAW_FREE(p);
}

}  // namespace

void BeginAllocationWindow(std::uint64_t failAt) {
  g_count.store(0);
  g_failed.store(false);
  g_failAt.store(failAt);
  g_windowBase.store(g_live.load());
  g_peak.store(0);
  g_armed.store(true);
}

AllocationCounts EndAllocationWindow() {
  g_armed.store(false);
  AllocationCounts counts;
  counts.allocations = g_count.load();
  counts.liveBytes = g_live.load() - g_windowBase.load();
  counts.peakBytes = g_peak.load();
  counts.failed = g_failed.load();
  return counts;
}

std::int64_t LiveBytes() {
  return g_live.load();
}

}  // namespace trelm::hardening

using trelm::hardening::Allocate;
using trelm::hardening::AllocateAligned;
using trelm::hardening::Free;

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  if (void* p = AllocateAligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
  if (void* p = AllocateAligned(size, align)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}

void operator delete(void* p) noexcept {
  Free(p, 0);
}
void operator delete[](void* p) noexcept {
  Free(p, 0);
}
void operator delete(void* p, std::size_t) noexcept {
  Free(p, 0);
}
void operator delete[](void* p, std::size_t) noexcept {
  Free(p, 0);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Free(p, 0);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Free(p, 0);
}
void operator delete(void* p, std::align_val_t a) noexcept {
  Free(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a) noexcept {
  Free(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::size_t, std::align_val_t a) noexcept {
  Free(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::size_t, std::align_val_t a) noexcept {
  Free(p, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  Free(p, static_cast<std::size_t>(a));
}
void operator delete[](void* p, std::align_val_t a, const std::nothrow_t&) noexcept {
  Free(p, static_cast<std::size_t>(a));
}

#if defined(TRELM_TRACK_MALLOC)
extern "C" void* __wrap_malloc(std::size_t size) {
  return Allocate(size);
}

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
  if (trelm::hardening::ShouldFail()) return nullptr;
  void* p = __real_calloc(count == 0 || size == 0 ? 1 : count, size == 0 ? 1 : size);
  if (p) trelm::hardening::Account(p, 0);
  return p;
}

extern "C" void* __wrap_realloc(void* p, std::size_t size) {
  if (!p) return Allocate(size);
  if (size == 0) {
    Free(p, 0);
    return nullptr;
  }
  // A failed realloc leaves the block as it was.
  if (trelm::hardening::ShouldFail()) return nullptr;
  const auto old = static_cast<std::int64_t>(trelm::hardening::UsableSize(p, 0));
  void* q = __real_realloc(p, size);
  if (!q) return nullptr;
  trelm::hardening::Unaccount(old);
  trelm::hardening::Account(q, 0);
  return q;
}

extern "C" void __wrap_free(void* p) {
  Free(p, 0);
}
#endif
