// Regular files by name on Windows: the full path in its "\\?\" form (no device names, no
// pipes), opened for reading with others free to read too, and held to being a disk file that is
// no folder before a byte is read.
#include <windows.h>

#include <cwchar>
#include <new>
#include <string>

#include "platform/file_read.h"

namespace trelm::files {
namespace {

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
  return s.compare(0, std::wcslen(prefix), prefix) == 0;
}

// The "\\?\" form of the full path of `path`; empty for a name that designates no file: a device
// or pipe ("\\.\..."), a namespace other than a drive or a share, a name that cannot be made full.
std::wstring LiteralPath(const OLECHAR* path) {
  const DWORD need = GetFullPathNameW(path, 0, nullptr, nullptr);
  if (need == 0) return {};
  std::wstring full(need, L'\0');
  const DWORD got = GetFullPathNameW(path, need, full.data(), nullptr);
  if (got == 0 || got >= need) return {};
  full.resize(got);
  if (StartsWith(full, L"\\\\?\\")) {
    // Already literal: a drive ("\\?\C:\...") or a share ("\\?\UNC\...") only.
    const bool drive = full.size() >= 7 && full[5] == L':' && full[6] == L'\\';
    return drive || StartsWith(full, L"\\\\?\\UNC\\") ? full : std::wstring();
  }
  if (StartsWith(full, L"\\\\.\\")) return {};
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return {};
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.size = static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  identity.modified = static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                      info.ftLastWriteTime.dwLowDateTime;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return identity;
}

// Opens the literal path for reading; the handle is a disk file that is no folder, or invalid.
HRESULT OpenRegular(const OLECHAR* path, Handle& file, BY_HANDLE_FILE_INFORMATION& info) {
  if (!path || !*path) return E_FAIL;
  std::wstring literal;
  try {
    literal = LiteralPath(path);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (literal.empty()) return E_FAIL;
  file.h = CreateFileW(literal.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file.h == INVALID_HANDLE_VALUE) return E_FAIL;
  if (GetFileType(file.h) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace

HRESULT RegularFileIdentity(const OLECHAR* path, FileIdentity& identity) {
  Handle file;
  BY_HANDLE_FILE_INFORMATION info{};
  const HRESULT hr = OpenRegular(path, file, info);
  if (FAILED(hr)) return hr;
  identity = IdentityOf(info);
  return S_OK;
}

HRESULT ReadRegularFile(const OLECHAR* path, std::size_t maxBytes, std::vector<std::uint8_t>& out,
                        FileIdentity* identity) {
  out.clear();
  Handle file;
  BY_HANDLE_FILE_INFORMATION info{};
  const HRESULT hr = OpenRegular(path, file, info);
  if (FAILED(hr)) return hr;
  const std::uint64_t size =
      static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  if (size > maxBytes) return kFileTooLarge;
  try {
    out.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  std::size_t got = 0;
  while (got < out.size()) {
    const std::size_t left = out.size() - got;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD n = 0;
    if (!ReadFile(file.h, out.data() + got, ask, &n, nullptr) || n == 0) break;
    got += n;
  }
  // A file that shrank or grew while it was read is not the file that was measured.
  std::uint8_t extra = 0;
  DWORD more = 0;
  if (got != out.size() || !ReadFile(file.h, &extra, 1, &more, nullptr) || more != 0) {
    out.clear();
    return E_FAIL;
  }
  if (identity) *identity = IdentityOf(info);
  return S_OK;
}

}  // namespace trelm::files
