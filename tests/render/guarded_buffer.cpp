/*
 * Maps whole pages for the requested bytes plus one more page, then takes all access away from
 * that last page. The data pointer is moved up so that the last requested byte lies directly
 * before it. A failed system call aborts the test program, so a constructed buffer has both its
 * mapping and its guard.
 */
#include "tests/render/guarded_buffer.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace trelm::rendertest {
namespace {

std::size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(std::size_t bytes) : m_bytes(bytes) {
  const std::size_t page = PageSize();
  // With 4096-byte pages, 536 bytes round up to 4096 and data starts at offset 3560; 0 bytes leave
  // data on the guard page itself.
  const std::size_t usable = (bytes + page - 1) / page * page;
  m_mapped = usable + page;
#if defined(_WIN32)
  m_base = VirtualAlloc(nullptr, m_mapped, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!m_base) std::abort();
  DWORD old = 0;
  if (!VirtualProtect(static_cast<std::uint8_t*>(m_base) + usable, page, PAGE_NOACCESS, &old)) {
    std::abort();
  }
#else
  m_base = mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m_base == MAP_FAILED) std::abort();
  if (mprotect(static_cast<std::uint8_t*>(m_base) + usable, page, PROT_NONE) != 0) std::abort();
#endif
  m_data = static_cast<std::uint8_t*>(m_base) + (usable - bytes);
}

GuardedBuffer::~GuardedBuffer() {
#if defined(_WIN32)
  VirtualFree(m_base, 0, MEM_RELEASE);
#else
  munmap(m_base, m_mapped);
#endif
}

}  // namespace trelm::rendertest
