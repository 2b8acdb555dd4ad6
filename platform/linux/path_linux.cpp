// Path rules on Linux; platform/path.h says which rules apply to which form of path. The Windows
// form is handled by platform/common/windows_path_rules.h.
#include "platform/path.h"

#include <sys/stat.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/cfb/utf8.h"
#include "platform/common/path_elements.h"
#include "platform/common/windows_path_rules.h"

namespace trelm::path {

namespace {

using elements::IsDot;
using elements::IsDotDot;
using elements::Join;
using elements::Split;

constexpr OLECHAR kBackslash = static_cast<OLECHAR>('\\');
constexpr OLECHAR kSlash = static_cast<OLECHAR>('/');
constexpr OLECHAR kColon = static_cast<OLECHAR>(':');
constexpr OLECHAR kDot = static_cast<OLECHAR>('.');
// The combined path, its terminator included, must fit a buffer of MAX_PATH characters, as in the
// Windows form.
constexpr std::size_t kMaxLength = MAX_PATH - 1;

bool IsAsciiLetter(OLECHAR c) {
  return (c >= static_cast<OLECHAR>('A') && c <= static_cast<OLECHAR>('Z')) ||
         (c >= static_cast<OLECHAR>('a') && c <= static_cast<OLECHAR>('z'));
}

bool HasDrivePrefix(const WideString& p) {
  return p.size() >= 2 && p[1] == kColon;
}

// The two forms of the Windows paths that a region file or a host may hand over: a drive
// ("C:\x", "C:x") and a network share ("\\server\share\x"). They follow the Windows rules. Every
// other path is a POSIX path, where a backslash is an ordinary character of a name (a folder may
// be called "sub\dir").
bool IsWindowsForm(const WideString& p) {
  const bool drive = HasDrivePrefix(p) && IsAsciiLetter(p[0]);
  const bool network = p.size() >= 2 && p[0] == kBackslash && p[1] == kBackslash;
  return drive || network;
}

// ---- POSIX rules ------------------------------------------------------------------------------

void RemoveFileSpecPosix(WideString& p) {
  const std::size_t last = p.rfind(kSlash);
  if (last == WideString::npos) {
    p.clear();
    return;
  }
  p.resize(last);
  if (p.find_first_not_of(kSlash) == WideString::npos) p.assign(1, kSlash);
}

// Resolves "." and ".." lexically (without following symbolic links); repeated slashes become one,
// a trailing slash stays. ".." at "/" is dropped; in a relative path a ".." with nothing before it
// to remove stays, and a relative path that resolves to nothing is ".".
WideString CanonicalizePosix(const WideString& p) {
  if (p.empty()) return {};
  const bool absolute = p[0] == kSlash;
  const bool trailing = p.back() == kSlash;
  std::vector<WideString> kept;
  for (const WideString& part : Split(p, 0, kSlash)) {
    if (part.empty() || IsDot(part)) continue;
    if (IsDotDot(part)) {
      if (!kept.empty() && !IsDotDot(kept.back())) {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(part);
  }
  WideString result = absolute ? WideString(1, kSlash) : WideString();
  result += Join(kept, kSlash);
  if (result.empty()) return WideString(1, kDot);
  if (trailing && !kept.empty()) result += kSlash;
  return result;
}

WideString CombinePosix(const WideString& dir, const WideString& file) {
  // A drive or network name ("X:...", "\\server\share\...") comes from a file written on Windows;
  // it is taken alone under the Windows rules, as Windows would take it.
  if (IsWindowsForm(file)) return windows_rules::Combine(WideString(), file);
  WideString joined;
  if (file.empty()) {
    joined = dir;
  } else if (dir.empty() || file[0] == kSlash) {
    joined = file;
  } else {
    joined = dir;
    if (joined.back() != kSlash) joined += kSlash;
    joined += file;
  }
  if (joined.size() > kMaxLength) return {};
  return CanonicalizePosix(joined);
}

}  // namespace

void RemoveFileSpec(WideString& path) {
  // The Windows functions see their arguments as C strings: up to the first NUL.
  path.resize(UpToNul(path.c_str()).size());
  if (IsWindowsForm(path)) {
    windows_rules::RemoveFileSpec(path);
  } else {
    RemoveFileSpecPosix(path);
  }
}

WideString Combine(const WideString& directoryText, const WideString& fileText) {
  const WideString directory(UpToNul(directoryText.c_str()));
  const WideString file(UpToNul(fileText.c_str()));
  const bool windows = directory.empty() ? IsWindowsForm(file) : IsWindowsForm(directory);
  return windows ? windows_rules::Combine(directory, file) : CombinePosix(directory, file);
}

bool FileExists(const OLECHAR* path) {
  if (!path || !*path) return false;
  // A lone surrogate names no file (replacing it would name another).
  const std::optional<std::string> utf8 = cfb::Utf16ToUtf8Exact(path);
  struct stat info;
  return utf8 && ::stat(utf8->c_str(), &info) == 0;
}

}  // namespace trelm::path
