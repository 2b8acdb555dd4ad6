// The writability test of a host buffer over pages with known protections. Each case lays out
// a few pages, frees or protects some of them, and asks about a range measured from the first.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/writable_check.h"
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

using Check = bool (*)(void* p, std::size_t size);

// Lays out each case's pages and asks `check` about its range; the range's bytes must be left as
// they were.
void CheckRangesOverPagesOfKnownProtection(Check check) {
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
      {"a read-only page between writable mappings",
       {P::kWritable, P::kWritableExecutable, P::kReadOnly, P::kWritable},
       0,
       0,
       4,
       0,
       false},
  };
  for (const Case& c : cases) {
    PageRun run(c.pages);
    ASSERT_NE(run.base(), nullptr) << c.name;
    unsigned char* start = run.base() + c.firstPage * run.pageSize() + c.offset;
    const std::size_t size = c.lengthPages * run.pageSize() + c.extra;
    EXPECT_EQ(check(start, size), c.expected) << c.name;
    EXPECT_TRUE(run.Untouched()) << c.name;
  }
}

TEST(MemoryTest, RangesOverPagesOfKnownProtection) {
  CheckRangesOverPagesOfKnownProtection(&trelm::memory::IsWritable);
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

#if !defined(_WIN32)
using trelm::memory::linux_check::Answer;

// Each of the Linux answers on its own, over [p, p + size).
template <Answer (*Strategy)(std::uintptr_t, std::uintptr_t)>
bool Through(void* p, std::size_t size) {
  if (size == 0) return true;
  const auto first = reinterpret_cast<std::uintptr_t>(p);
  const Answer answer = Strategy(first, first + size - 1);
  EXPECT_NE(answer, Answer::kCannotTell);
  return answer == Answer::kWritable;
}

struct Strategy {
  const char* name;
  Check check;
};

const Strategy kStrategies[] = {
    {"IsWritable", &trelm::memory::IsWritable},
    {"ReadMappingList", &Through<trelm::memory::linux_check::ReadMappingList>},
    {"ProbePages", &Through<trelm::memory::linux_check::ProbePages>},
};

bool KernelHasMappingQuery() {
  int on_stack = 0;
  const auto at = reinterpret_cast<std::uintptr_t>(&on_stack);
  return trelm::memory::linux_check::QueryMappings(at, at) != Answer::kCannotTell;
}

TEST(MemoryTest, EveryLinuxAnswerAgreesOverPagesOfKnownProtection) {
  for (const Strategy& s : kStrategies) {
    SCOPED_TRACE(s.name);
    CheckRangesOverPagesOfKnownProtection(s.check);
  }
  if (!KernelHasMappingQuery()) GTEST_SKIP() << "the kernel has no per-mapping query";
  SCOPED_TRACE("QueryMappings");
  CheckRangesOverPagesOfKnownProtection(&Through<trelm::memory::linux_check::QueryMappings>);
}

// Nothing is kept between calls: a buffer that was writable and has since been protected,
// unmapped, or replaced by a read-only mapping at the same address is refused.
TEST(MemoryTest, AnswersFollowChangesOfTheMapping) {
  std::vector<Strategy> strategies(std::begin(kStrategies), std::end(kStrategies));
  if (KernelHasMappingQuery()) {
    strategies.push_back({"QueryMappings", &Through<trelm::memory::linux_check::QueryMappings>});
  }
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t size = 4 * page;
  for (const Strategy& s : strategies) {
    SCOPED_TRACE(s.name);
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(mapped);
    EXPECT_TRUE(s.check(base, size));
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_READ), 0);
    EXPECT_FALSE(s.check(base, size));
    EXPECT_TRUE(s.check(base, 2 * page));
    ASSERT_EQ(mprotect(base + 2 * page, page, PROT_READ | PROT_WRITE), 0);
    EXPECT_TRUE(s.check(base, size));
    ASSERT_EQ(munmap(base + page, page), 0);
    EXPECT_FALSE(s.check(base, size));
    void* again =
        mmap(base + page, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    ASSERT_EQ(again, base + page);
    EXPECT_FALSE(s.check(base, size));
    munmap(base, size);
    EXPECT_FALSE(s.check(base, size));
  }
}

// Where writing would raise SIGBUS (a shared file mapping past the end of its file), the probes
// see the fault and refuse; the mapping list shows only the mapping's rights.
TEST(MemoryTest, ProbesRefuseMemoryPastTheEndOfAMappedFile) {
  char name[] = "/tmp/trelm-memory-test-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  ASSERT_EQ(ftruncate(fd, 100), 0);
  void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  auto* base = static_cast<unsigned char*>(mapped);
  EXPECT_TRUE(Through<trelm::memory::linux_check::ProbePages>(base, 100));
  EXPECT_FALSE(Through<trelm::memory::linux_check::ProbePages>(base, page + 1));
  munmap(mapped, 2 * page);
}

// The descriptor of this process's maps file that the query keeps open, or -1.
int KeptMapsDescriptor() {
  const std::string maps = "/proc/" + std::to_string(getpid()) + "/maps";
  int found = -1;
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return -1;
  while (const dirent* entry = readdir(fds)) {
    char target[256];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == maps) {
      found = std::atoi(entry->d_name);
    }
  }
  closedir(fds);
  return found;
}

// After a fork the child's answers are about its own mappings, not its parent's, whose maps
// file the query held open when the child was made.
TEST(MemoryTest, AChildAnswersForItsOwnMappings) {
  int on_stack = 0;
  if (!KernelHasMappingQuery()) GTEST_SKIP() << "the kernel has no per-mapping query";
  const auto at = reinterpret_cast<std::uintptr_t>(&on_stack);
  ASSERT_EQ(trelm::memory::linux_check::QueryMappings(at, at), Answer::kWritable);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* shared = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    void* own = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (own == MAP_FAILED || munmap(shared, page) != 0) _exit(79);
    auto query = [](void* p, std::size_t n) {
      const auto first = reinterpret_cast<std::uintptr_t>(p);
      return trelm::memory::linux_check::QueryMappings(first, first + n - 1);
    };
    if (query(own, page) != Answer::kWritable) _exit(1);
    if (query(shared, page) != Answer::kNotWritable) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  munmap(shared, page);
}

// A host that closes the kept descriptor and gives its number to another file (here the maps
// file of another process, where a query would answer for the wrong mappings): the answers stay
// this process's, and the host's file is left open.
TEST(MemoryTest, AnswersSurviveTheHostTakingTheDescriptor) {
  int on_stack = 0;
  if (!KernelHasMappingQuery()) GTEST_SKIP() << "the kernel has no per-mapping query";
  const auto at = reinterpret_cast<std::uintptr_t>(&on_stack);
  ASSERT_EQ(trelm::memory::linux_check::QueryMappings(at, at), Answer::kWritable);
  const int kept = KeptMapsDescriptor();
  ASSERT_GE(kept, 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char byte;
    close(pipeFds[1]);
    while (read(pipeFds[0], &byte, 1) < 0) {
    }
    _exit(0);
  }
  close(pipeFds[0]);
  // Mapped after the fork: the child has nothing there.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mine = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mine, MAP_FAILED);
  const std::string childMaps = "/proc/" + std::to_string(child) + "/maps";
  const int other = open(childMaps.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(dup2(other, kept), kept);
  close(other);
  EXPECT_TRUE(trelm::memory::IsWritable(mine, page));
  const auto first = reinterpret_cast<std::uintptr_t>(mine);
  EXPECT_EQ(trelm::memory::linux_check::QueryMappings(first, first + page - 1), Answer::kWritable);
  char target[256];
  const std::string link = "/proc/self/fd/" + std::to_string(kept);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  EXPECT_EQ(std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0), childMaps);
  close(kept);
  close(pipeFds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  munmap(mine, page);
}

// A sandboxed host without /proc: IsWritable still answers, from the probes. The child process
// hides /proc behind an empty file system in a mount namespace of its own; where the system
// allows no such namespace the test is skipped.
TEST(MemoryTest, AnswersWithoutProc) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    if (mount("none", "/proc", "tmpfs", 0, nullptr) != 0) _exit(77);
    if (open("/proc/self/maps", O_RDONLY) >= 0) _exit(78);
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapped =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) _exit(79);
    auto* base = static_cast<unsigned char*>(mapped);
    base[0] = 0x5A;
    if (!trelm::memory::IsWritable(base, 2 * page)) _exit(1);
    if (mprotect(base + page, page, PROT_READ) != 0) _exit(79);
    if (trelm::memory::IsWritable(base, 2 * page)) _exit(2);
    if (!trelm::memory::IsWritable(base, page)) _exit(3);
    if (base[0] != 0x5A) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for an unprivileged user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
