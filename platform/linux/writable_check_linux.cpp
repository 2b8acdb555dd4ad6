#include "platform/linux/writable_check.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>

namespace trelm::memory::linux_check {
namespace {

// The query's argument as Linux 6.11 defines it; the ioctl number carries its size, so the layout
// must be exactly this (104 bytes). Kernels without the query answer ENOTTY.
struct ProcMapQuery {
  std::uint64_t size;
  std::uint64_t queryFlags;
  std::uint64_t queryAddress;
  std::uint64_t vmaStart;
  std::uint64_t vmaEnd;
  std::uint64_t vmaFlags;
  std::uint64_t vmaPageSize;
  std::uint64_t vmaOffset;
  std::uint64_t inode;
  std::uint32_t deviceMajor;
  std::uint32_t deviceMinor;
  std::uint32_t vmaNameSize;
  std::uint32_t buildIdSize;
  std::uint64_t vmaNameAddress;
  std::uint64_t buildIdAddress;
};
static_assert(sizeof(ProcMapQuery) == 104);
constexpr unsigned long kProcMapQuery = _IOWR('f', 17, ProcMapQuery);
constexpr std::uint64_t kVmaWritable = 0x02;

#if !defined(MADV_POPULATE_WRITE)
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif

class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Follows mappings in ascending order over [first, last]: Feed each one; `decided` is set once
// the range is known to be writable or not.
class Coverage {
 public:
  Coverage(std::uintptr_t first, std::uintptr_t last) : m_next(first), m_last(last) {}
  // A mapping [start, end) with its write permission. Mappings wholly below the part not yet
  // covered are passed over.
  void Feed(std::uintptr_t start, std::uintptr_t end, bool writable) {
    if (m_decided || end <= m_next) return;
    if (start > m_next || !writable) {
      Decide(Answer::kNotWritable);
    } else if (end - 1 >= m_last) {
      Decide(Answer::kWritable);
    } else {
      m_next = end;
    }
  }
  bool decided() const { return m_decided; }
  // What the mappings fed so far show; the end of the list leaves the rest uncovered.
  Answer answer() const { return m_decided ? m_answer : Answer::kNotWritable; }
  std::uintptr_t next() const { return m_next; }

 private:
  void Decide(Answer answer) {
    m_decided = true;
    m_answer = answer;
  }
  std::uintptr_t m_next;  // the lowest address not yet shown to be writable
  std::uintptr_t m_last;
  bool m_decided = false;
  Answer m_answer = Answer::kNotWritable;
};

std::uintptr_t ParseHex(const char*& p, const char* end) {
  std::uintptr_t value = 0;
  for (; p < end; ++p) {
    const char c = *p;
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else {
      break;
    }
    value = value * 16 + digit;
  }
  return value;
}

// "start-end perms ..." at the head of a line; false when the head is not of that form.
bool ParseMapping(const char* head, std::size_t length, std::uintptr_t& start, std::uintptr_t& end,
                  bool& writable) {
  const char* p = head;
  const char* stop = head + length;
  start = ParseHex(p, stop);
  if (p == stop || *p != '-') return false;
  ++p;
  end = ParseHex(p, stop);
  if (stop - p < 3 || *p != ' ') return false;
  writable = p[2] == 'w';
  return true;
}

// /proc/self/maps for the per-mapping query, kept open between queries: opening it costs several
// times what a query does. It is this process's file only while the process is the one that
// opened it and the descriptor still names that file: after a fork the child has the parent's
// file (/proc/self was resolved at the open), and a host may close descriptors it does not know
// and give the number to another file. In either case the descriptor is left alone (it may be
// someone else's now) and the file is opened afresh.
class MapsFile {
 public:
  // The descriptor to query, or -1 when /proc/self/maps cannot be opened.
  int Get() {
    if (m_fd >= 0 && (::getpid() != m_pid || !StillOurs())) m_fd = -1;
    if (m_fd < 0) {
      const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
      struct stat info {};
      if (fd < 0) return -1;
      if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return -1;
      }
      m_fd = fd;
      m_pid = ::getpid();
      m_device = info.st_dev;
      m_inode = info.st_ino;
    }
    return m_fd;
  }
  // The kernel cannot answer through it: it is of no use to keep.
  void Drop() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  std::mutex& lock() { return m_lock; }

 private:
  bool StillOurs() const {
    struct stat info {};
    return ::fstat(m_fd, &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode;
  }

  std::mutex m_lock;
  int m_fd = -1;
  pid_t m_pid = 0;
  dev_t m_device = 0;
  ino_t m_inode = 0;
};

MapsFile& Maps() {
  static MapsFile maps;
  return maps;
}

long FutexAddZero(std::uint32_t* word) {
  return ::syscall(SYS_futex, word, FUTEX_WAKE_OP | FUTEX_PRIVATE_FLAG, 0, nullptr, word,
                   FUTEX_OP(FUTEX_OP_ADD, 0, FUTEX_OP_CMP_EQ, 0));
}

}  // namespace

Answer QueryMappings(std::uintptr_t first, std::uintptr_t last) {
  MapsFile& maps = Maps();
  const std::lock_guard<std::mutex> held(maps.lock());
  const int fd = maps.Get();
  if (fd < 0) return Answer::kCannotTell;
  Coverage coverage(first, last);
  while (!coverage.decided()) {
    ProcMapQuery query{};
    query.size = sizeof query;
    query.queryAddress = coverage.next();  // the mapping that holds this address, if any
    if (::ioctl(fd, kProcMapQuery, &query) != 0) {
      if (errno == ENOENT) return Answer::kNotWritable;
      if (errno == EINTR) continue;
      maps.Drop();
      return Answer::kCannotTell;
    }
    coverage.Feed(static_cast<std::uintptr_t>(query.vmaStart),
                  static_cast<std::uintptr_t>(query.vmaEnd), (query.vmaFlags & kVmaWritable) != 0);
  }
  return coverage.answer();
}

Answer ReadMappingList(std::uintptr_t first, std::uintptr_t last) {
  const Fd maps(::open("/proc/self/maps", O_RDONLY | O_CLOEXEC));
  if (maps.get() < 0) return Answer::kCannotTell;
  Coverage coverage(first, last);
  // Only the head of each line matters ("start-end perms"); the rest, a path of any length, is
  // passed over.
  char head[96];
  std::size_t headLength = 0;
  char chunk[4096];
  while (!coverage.decided()) {
    const ssize_t got = ::read(maps.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Answer::kCannotTell;
    }
    if (got == 0) break;
    for (ssize_t i = 0; i < got && !coverage.decided(); ++i) {
      const char c = chunk[i];
      if (c != '\n') {
        if (headLength < sizeof head) head[headLength++] = c;
        continue;
      }
      std::uintptr_t start = 0, end = 0;
      bool writable = false;
      if (!ParseMapping(head, headLength, start, end, writable)) return Answer::kCannotTell;
      coverage.Feed(start, end, writable);
      headLength = 0;
    }
  }
  return coverage.answer();
}

Answer ProbePages(std::uintptr_t first, std::uintptr_t last) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::uintptr_t firstPage = first & ~(page - 1);
  const std::uintptr_t lastPage = last & ~(page - 1);
  // The usual case, writable memory, in one call; refusals and kernels before 5.14 go on to the
  // page-by-page answer, which also tells the reason apart.
  if (::madvise(reinterpret_cast<void*>(firstPage), lastPage - firstPage + page,
                MADV_POPULATE_WRITE) == 0) {
    return Answer::kWritable;
  }
  for (std::uintptr_t at = firstPage;; at += page) {
    // A word of this page, in the range where the page holds one; the add leaves it as it is.
    const std::uintptr_t from = at < first ? first : at;
    auto* word = reinterpret_cast<std::uint32_t*>(from & ~std::uintptr_t{3});
    long result;
    do {
      result = FutexAddZero(word);
    } while (result < 0 && errno == EINTR);
    if (result < 0) return Answer::kNotWritable;
    if (at == lastPage) break;
  }
  return Answer::kWritable;
}

}  // namespace trelm::memory::linux_check
