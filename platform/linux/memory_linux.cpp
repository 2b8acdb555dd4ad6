// Writability from the process's own mapping list: the range must be covered, without a gap, by
// mappings whose permissions include 'w'. Reading the list touches nothing in the range, so
// neither a fault nor a copy-on-write break can happen.
#include "platform/memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace trelm::memory {

namespace {

bool ReadMaps(std::string& text) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Closed on every way out, std::bad_alloc from the append included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0) return false;
    if (got == 0) return true;
    text.append(chunk, static_cast<std::size_t>(got));
  }
}

// Parses "start-end perms ..." at `pos`; leaves `pos` at the start of the next line.
bool NextMapping(const std::string& text, std::size_t& pos, std::uintptr_t& start,
                 std::uintptr_t& end, bool& writable) {
  if (pos >= text.size()) return false;
  const char* line = text.c_str() + pos;
  char* rest = nullptr;
  start = static_cast<std::uintptr_t>(std::strtoull(line, &rest, 16));
  if (*rest != '-') return false;
  end = static_cast<std::uintptr_t>(std::strtoull(rest + 1, &rest, 16));
  if (*rest != ' ' || rest[1] == 0 || rest[2] == 0) return false;
  writable = rest[2] == 'w';
  const std::size_t eol = text.find('\n', pos);
  pos = eol == std::string::npos ? text.size() : eol + 1;
  return true;
}

}  // namespace

bool IsWritable(void* p, std::size_t size) {
  if (size == 0) return true;
  const auto first = reinterpret_cast<std::uintptr_t>(p);
  if (size - 1 > UINTPTR_MAX - first) return false;
  const std::uintptr_t last = first + (size - 1);
  std::string maps;
  if (!ReadMaps(maps)) return false;
  // The kernel lists mappings in ascending address order.
  std::uintptr_t next = first;  // the lowest address not yet shown to be writable
  std::size_t pos = 0;
  std::uintptr_t start = 0, end = 0;
  bool writable = false;
  while (NextMapping(maps, pos, start, end, writable)) {
    if (end <= next) continue;
    if (start > next || !writable) return false;
    if (end - 1 >= last) return true;
    next = end;
  }
  return false;
}

}  // namespace trelm::memory
