// The writability test of a host buffer over pages with known protections. Each case lays out
// a few pages, frees or protects some of them, and asks about a range measured from the first.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

enum class Page { kWritable, kWritableExecutable, kReadOnly, kNoAccess, kUnmapped };

// Consecutive pages with the given protections, filled with a pattern where readable.
class PageRun {
 public:
  explicit PageRun(std::vector<Page> pages) : m_pages(std::move(pages)) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    m_pageSize = info.dwPageSize;
    m_base = static_cast<unsigned char*>(
        VirtualAlloc(nullptr, Size(), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
    m_pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, Size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    m_base = p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p);
#endif
    if (!m_base) return;
    std::memset(m_base, 0x5A, Size());
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
      unsigned char* page = m_base + i * m_pageSize;
#if defined(_WIN32)
      DWORD old = 0;
      switch (m_pages[i]) {
        case Page::kWritable:
          break;
        case Page::kWritableExecutable:
          VirtualProtect(page, m_pageSize, PAGE_EXECUTE_READWRITE, &old);
          break;
        case Page::kReadOnly:
          VirtualProtect(page, m_pageSize, PAGE_READONLY, &old);
          break;
        case Page::kNoAccess:
          VirtualProtect(page, m_pageSize, PAGE_NOACCESS, &old);
          break;
        case Page::kUnmapped:
          VirtualFree(page, m_pageSize, MEM_DECOMMIT);
          break;
      }
#else
      switch (m_pages[i]) {
        case Page::kWritable:
          break;
        case Page::kWritableExecutable:
          mprotect(page, m_pageSize, PROT_READ | PROT_WRITE | PROT_EXEC);
          break;
        case Page::kReadOnly:
          mprotect(page, m_pageSize, PROT_READ);
          break;
        case Page::kNoAccess:
          mprotect(page, m_pageSize, PROT_NONE);
          break;
        case Page::kUnmapped:
          munmap(page, m_pageSize);
          break;
      }
#endif
    }
  }
  PageRun(const PageRun&) = delete;
  PageRun& operator=(const PageRun&) = delete;
  ~PageRun() {
    if (!m_base) return;
#if defined(_WIN32)
    VirtualFree(m_base, 0, MEM_RELEASE);
#else
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
      if (m_pages[i] != Page::kUnmapped) munmap(m_base + i * m_pageSize, m_pageSize);
    }
#endif
  }

  unsigned char* base() const {
    return m_base;
  }
  std::size_t pageSize() const {
    return m_pageSize;
  }
  std::size_t Size() const {
    return m_pages.size() * m_pageSize;
  }
  // True when every readable byte still holds the pattern.
  bool Untouched() const {
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
      if (m_pages[i] == Page::kNoAccess || m_pages[i] == Page::kUnmapped) continue;
      for (std::size_t j = 0; j < m_pageSize; ++j) {
        if (m_base[i * m_pageSize + j] != 0x5A) return false;
      }
    }
    return true;
  }

 private:
  std::vector<Page> m_pages;
  std::size_t m_pageSize = 0;
  unsigned char* m_base = nullptr;
};

TEST(MemoryTest, RangesOverPagesOfKnownProtection) {
  using P = Page;
  struct Case {
    const char* name;
    std::vector<Page> pages;
    // The range: from page `firstPage` + `offset` bytes, `pages` whole pages + `extra` bytes.
    std::size_t firstPage;
    std::ptrdiff_t offset;
    std::size_t lengthPages;
    std::size_t extra;
    bool expected;
  };
  const Case cases[] = {
      {"inside one writable page", {P::kWritable}, 0, 16, 0, 100, true},
      {"one whole writable page", {P::kWritable}, 0, 0, 1, 0, true},
      {"three writable pages", {P::kWritable, P::kWritable, P::kWritable}, 0, 0, 3, 0, true},
      {"read-only page", {P::kReadOnly}, 0, 0, 0, 1, false},
      {"no-access page", {P::kNoAccess}, 0, 0, 0, 1, false},
      {"unmapped page", {P::kWritable, P::kUnmapped}, 1, 0, 0, 1, false},
      {"straddling into an unmapped page", {P::kWritable, P::kUnmapped}, 1, -96, 0, 200, false},
      {"straddling into a guard page", {P::kWritable, P::kNoAccess}, 1, -8, 0, 16, false},
      {"straddling into a read-only page", {P::kWritable, P::kReadOnly}, 0, 8, 1, 0, false},
      {"ending right before a guard page", {P::kWritable, P::kNoAccess}, 0, 0, 1, 0, true},
      {"a gap in the middle", {P::kWritable, P::kUnmapped, P::kWritable}, 0, 0, 3, 0, false},
      {"writable after a read-only page", {P::kReadOnly, P::kWritable}, 1, 0, 1, 0, true},
      // Writable pages with different further rights are separate mappings.
      {"across separate writable mappings",
       {P::kWritable, P::kWritableExecutable, P::kWritable},
       0,
       100,
       2,
       0,
       true},
  };
  for (const Case& c : cases) {
    PageRun run(c.pages);
    ASSERT_NE(run.base(), nullptr) << c.name;
    unsigned char* start = run.base() + c.firstPage * run.pageSize() + c.offset;
    const std::size_t size = c.lengthPages * run.pageSize() + c.extra;
    EXPECT_EQ(trelm::memory::IsWritable(start, size), c.expected) << c.name;
    EXPECT_TRUE(run.Untouched()) << c.name;
  }
}

TEST(MemoryTest, EdgesOfTheArguments) {
  std::vector<unsigned char> heap(64);
  EXPECT_TRUE(trelm::memory::IsWritable(heap.data(), heap.size()));
  EXPECT_TRUE(trelm::memory::IsWritable(nullptr, 0));
  EXPECT_FALSE(trelm::memory::IsWritable(nullptr, 1));
  // A range that would wrap past the top of the address space.
  EXPECT_FALSE(trelm::memory::IsWritable(heap.data(), SIZE_MAX));
  unsigned char onStack[32];
  EXPECT_TRUE(trelm::memory::IsWritable(onStack, sizeof onStack));
  static const unsigned char kConstant[8192] = {1};
  EXPECT_FALSE(trelm::memory::IsWritable(const_cast<unsigned char*>(kConstant), 64));
}

}  // namespace
