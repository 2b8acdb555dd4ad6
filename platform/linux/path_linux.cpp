// Path rules on Linux; platform/path.h says which rules apply to which form of path.
#include "platform/path.h"

#include <sys/stat.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

namespace trelm::path {

namespace {

constexpr OLECHAR kBackslash = static_cast<OLECHAR>('\\');
constexpr OLECHAR kSlash = static_cast<OLECHAR>('/');
constexpr OLECHAR kColon = static_cast<OLECHAR>(':');
constexpr OLECHAR kDot = static_cast<OLECHAR>('.');
// The combined path, its terminator included, must fit a buffer of MAX_PATH characters.
constexpr std::size_t kMaxLength = MAX_PATH - 1;

bool IsAsciiLetter(OLECHAR c) {
  return (c >= static_cast<OLECHAR>('A') && c <= static_cast<OLECHAR>('Z')) ||
         (c >= static_cast<OLECHAR>('a') && c <= static_cast<OLECHAR>('z'));
}

bool HasDrivePrefix(const WideString& p) {
  return p.size() >= 2 && p[1] == kColon;
}

// Drive-letter and network paths, and every path with a backslash in it, follow the Windows
// rules; the rest are POSIX paths.
bool IsWindowsForm(const WideString& p) {
  return p.find(kBackslash) != WideString::npos || (HasDrivePrefix(p) && IsAsciiLetter(p[0]));
}

bool IsDot(const WideString& s) {
  return s.size() == 1 && s[0] == kDot;
}
bool IsDotDot(const WideString& s) {
  return s.size() == 2 && s[0] == kDot && s[1] == kDot;
}

std::vector<WideString> Split(const WideString& text, std::size_t from, OLECHAR separator) {
  std::vector<WideString> parts;
  if (from >= text.size()) return parts;
  for (;;) {
    const std::size_t end = text.find(separator, from);
    parts.push_back(text.substr(from, end == WideString::npos ? WideString::npos : end - from));
    if (end == WideString::npos) return parts;
    from = end + 1;
  }
}

WideString Join(const std::vector<WideString>& parts, OLECHAR separator) {
  WideString joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += separator;
    joined += parts[i];
  }
  return joined;
}

// ---- Windows rules ----------------------------------------------------------------------------

// Not relative: starts with a backslash (rooted or network) or names a drive ("X:").
bool IsRelativeWindows(const WideString& p) {
  return !(!p.empty() && (p[0] == kBackslash || HasDrivePrefix(p)));
}

void RemoveFileSpecWindows(WideString& p) {
  // The file name starts after the last backslash. A backslash that belongs to the root stays: the
  // one of "\", the two of "\\server", the one of "X:\". After "X:" without a backslash the name
  // starts right after the colon.
  std::size_t cut = 0;
  std::size_t i = 0;
  if (!p.empty() && p[0] == kBackslash) {
    cut = i = 1;
    if (p.size() > 1 && p[1] == kBackslash) cut = i = 2;
  }
  for (; i < p.size(); ++i) {
    if (p[i] == kBackslash) {
      cut = i;
    } else if (p[i] == kColon) {
      cut = i + 1;
      if (cut < p.size() && p[cut] == kBackslash) cut = ++i + 1;
    }
  }
  if (cut < p.size()) p.resize(cut);
}

// The root of `dir` that a rooted file name ("\x") is put under: "X:\" for a drive,
// "\\server\share" for a network path, "\" for a rooted one, nothing for a relative one.
WideString RootWindows(const WideString& dir) {
  if (dir.size() >= 2 && dir[0] == kBackslash && dir[1] == kBackslash) {
    std::size_t end = dir.find(kBackslash, 2);
    if (end != WideString::npos) end = dir.find(kBackslash, end + 1);
    return dir.substr(0, end);
  }
  if (HasDrivePrefix(dir)) return dir.substr(0, 2) + kBackslash;
  if (!dir.empty() && dir[0] == kBackslash) return WideString(1, kBackslash);
  return {};
}

// Resolves "." and ".." elements. The root is never removed: ".." at "X:\" or "\" is dropped, and
// on a network path ".." may remove the share but not the server name. In a relative path (and
// after "X:" without a backslash) a ".." with nothing before it to remove stays. A "." element is
// removed when a separator follows it; a final "." stays, as the Windows function leaves it. Empty
// elements (doubled backslashes) stay, and count as elements for "..".
WideString CanonicalizeWindows(const WideString& p) {
  if (p.empty()) return WideString(1, kBackslash);
  enum class Root { kNone, kDriveRelative, kAbsolute, kNetwork };
  Root kind = Root::kNone;
  WideString root;
  std::size_t rest = 0;
  if (p.size() >= 2 && p[0] == kBackslash && p[1] == kBackslash) {
    kind = Root::kNetwork;
    const std::size_t end = p.find(kBackslash, 2);
    root = p.substr(0, end);
    rest = end == WideString::npos ? p.size() : end + 1;
  } else if (HasDrivePrefix(p)) {
    const bool absolute = p.size() > 2 && p[2] == kBackslash;
    kind = absolute ? Root::kAbsolute : Root::kDriveRelative;
    rest = absolute ? 3 : 2;
    root = p.substr(0, rest);
  } else if (p[0] == kBackslash) {
    kind = Root::kAbsolute;
    root = p.substr(0, 1);
    rest = 1;
  }
  std::vector<WideString> parts = Split(p, rest, kBackslash);
  // "\\server\" keeps the backslash after the server name, as "\\server\share\" keeps its last.
  if (kind == Root::kNetwork && parts.empty() && root.size() < p.size()) parts.emplace_back();
  std::vector<WideString> kept;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const WideString& part = parts[i];
    if (IsDot(part)) {
      if (i + 1 == parts.size()) kept.push_back(part);
    } else if (IsDotDot(part)) {
      if (!kept.empty() && !IsDotDot(kept.back())) {
        kept.pop_back();
      } else if (kind == Root::kNone || kind == Root::kDriveRelative) {
        kept.push_back(part);
      }
    } else {
      kept.push_back(part);
    }
  }
  WideString result = root;
  if (kind == Root::kNetwork && !kept.empty()) result += kBackslash;
  result += Join(kept, kBackslash);
  if (result.size() == 2 && result[1] == kColon) result += kBackslash;  // a naked drive
  return result;
}

WideString CombineWindows(const WideString& dir, const WideString& file) {
  WideString joined;
  if (file.empty()) {
    joined = dir;
  } else if (dir.empty() || !IsRelativeWindows(file)) {
    const bool rooted = file[0] == kBackslash && !(file.size() > 1 && file[1] == kBackslash);
    if (dir.empty() || !rooted) {
      joined = file;  // fully qualified, or nothing to join it to
    } else {
      joined = RootWindows(dir);  // "\x" stays on the directory's drive or share
      if (!joined.empty() && joined.back() != kBackslash) joined += kBackslash;
      joined.append(file, 1);
    }
  } else {
    joined = dir;  // "X:" becomes "X:\" as well
    if (joined.back() != kBackslash) joined += kBackslash;
    joined += file;
  }
  // The Windows function copies a lone directory or file name into its buffer cut to fit; a path
  // cut short names something else, so any result that does not fit is refused here.
  if (joined.size() > kMaxLength) return {};
  WideString result = CanonicalizeWindows(joined);
  if (result.size() > kMaxLength) return {};
  return result;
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
  // A name that is fully qualified for Windows ("X:...", "\\server\share\...", "\...") comes from
  // a file written there; it is taken alone under the Windows rules, as Windows would take it.
  if (!file.empty() && !IsRelativeWindows(file) && IsWindowsForm(file)) {
    return CombineWindows(WideString(), file);
  }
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

// ---- UTF-8 for the file system ------------------------------------------------------------------

bool ToUtf8(const OLECHAR* text, std::string& out) {
  for (std::size_t i = 0; text[i] != 0; ++i) {
    std::uint32_t c = static_cast<std::uint16_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF) {
      const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;  // a lone surrogate names no file
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

}  // namespace

void RemoveFileSpec(WideString& path) {
  if (IsWindowsForm(path)) {
    RemoveFileSpecWindows(path);
  } else {
    RemoveFileSpecPosix(path);
  }
}

WideString Combine(const WideString& directory, const WideString& file) {
  const bool windows = directory.empty() ? IsWindowsForm(file) : IsWindowsForm(directory);
  return windows ? CombineWindows(directory, file) : CombinePosix(directory, file);
}

bool FileExists(const OLECHAR* path) {
  if (!path || !*path) return false;
  std::string utf8;
  try {
    if (!ToUtf8(path, utf8)) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  struct stat info;
  return ::stat(utf8.c_str(), &info) == 0;
}

}  // namespace trelm::path
