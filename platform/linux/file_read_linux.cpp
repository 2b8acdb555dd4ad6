// Regular files by name on Linux: stat the name, open it without blocking, and hold the opened
// file to what the stat found before reading a byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <optional>
#include <string>

#include "platform/cfb/utf8.h"
#include "platform/file_read.h"

namespace trelm::files {
namespace {

// The UTF-8 form of a UTF-16 name; nothing for a lone surrogate, which no UTF-8 name can hold
// (replacing it would name another file).
std::optional<std::string> NameOf(const OLECHAR* path) {
  return cfb::Utf16ToUtf8Exact(path);
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.size = static_cast<std::uint64_t>(info.st_size);
  identity.modified = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                      static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
  identity.volume = static_cast<std::uint64_t>(info.st_dev);
  identity.index = static_cast<std::uint64_t>(info.st_ino);
  return identity;
}

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

HRESULT RegularFileIdentity(const OLECHAR* path, FileIdentity& identity) {
  if (!path || !*path) return E_FAIL;
  std::optional<std::string> name;
  try {
    name = NameOf(path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  struct stat info {};
  if (!name || ::stat(name->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return E_FAIL;
  identity = IdentityOf(info);
  return S_OK;
}

HRESULT ReadRegularFile(const OLECHAR* path, std::size_t maxBytes, std::vector<std::uint8_t>& out,
                        FileIdentity* identity) {
  out.clear();
  if (!path || !*path) return E_FAIL;
  try {
    const std::optional<std::string> name = NameOf(path);
    if (!name) return E_FAIL;
    // The name must designate a regular file before it is opened at all: a device is not even
    // opened (opening one can have effects of its own).
    struct stat before {};
    if (::stat(name->c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return E_FAIL;
    Descriptor file;
    file.fd = ::open(name->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file.fd < 0) return E_FAIL;
    // What was opened must be the file that was checked: the name may have been replaced since.
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
      return E_FAIL;
    }
    if (static_cast<std::uint64_t>(opened.st_size) > maxBytes) return kFileTooLarge;
    out.resize(static_cast<std::size_t>(opened.st_size));
    std::size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::read(file.fd, out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that shrank or grew while it was read is not the file that was measured.
    std::uint8_t extra = 0;
    ssize_t more = 0;
    do {
      more = ::read(file.fd, &extra, 1);
    } while (more < 0 && errno == EINTR);
    if (got != out.size() || more != 0) {
      out.clear();
      return E_FAIL;
    }
    if (identity) *identity = IdentityOf(opened);
    return S_OK;
  } catch (const std::bad_alloc&) {
    out.clear();
    return E_OUTOFMEMORY;
  }
}

}  // namespace trelm::files
