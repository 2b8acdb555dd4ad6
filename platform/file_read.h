// Reading one whole file that a region names (an image), by its name and nothing else: no search,
// no other name tried. Only a regular file is read; a folder, a device, a pipe or a socket is
// refused without being read from, and the check is made on the opened file itself, so that a
// name swapped for something else between the check and the read is still refused.
//
// Linux: the name (UTF-16, converted to UTF-8) is looked up as it stands; it is opened with
// O_NONBLOCK, so that a FIFO put in place of the file cannot stop the caller, and the opened
// file must be the regular file that a stat of the name found just before (a device is thereby
// never opened unless it was swapped in within that moment; it is then closed unread).
// Windows: the full path is opened in its "\\?\" form, in which device names such as CON or
// COM1 are ordinary names; "\\.\" paths (devices, pipes) are refused, and the opened handle must
// be a disk file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com_types.h"

namespace trelm::files {

// HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE).
inline constexpr HRESULT kFileTooLarge = static_cast<HRESULT>(0x800700DFu);

// What tells one version of a file from another without reading it: size, modification time and
// the file's identity on its volume. Equal identities: the same content, as far as the file
// system says.
struct FileIdentity {
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The whole regular file at `path` (NUL-terminated) into `out`, and its identity when asked.
// S_OK; E_FAIL when the name designates no regular file that can be read (missing, a folder, a
// device, a pipe, a socket, no permission, a name that no file can have, changed while read);
// kFileTooLarge when the file holds more than `maxBytes` bytes (nothing is allocated for it);
// E_OUTOFMEMORY. On failure `out` is empty.
HRESULT ReadRegularFile(const OLECHAR* path, std::size_t maxBytes, std::vector<std::uint8_t>& out,
                        FileIdentity* identity = nullptr);

// The identity of the regular file at `path`, without opening it: S_OK, or E_FAIL when the name
// designates no regular file.
HRESULT RegularFileIdentity(const OLECHAR* path, FileIdentity& identity);

}  // namespace trelm::files
