#include "platform/common/windows_path_rules.h"

#include <vector>

#include "platform/common/path_elements.h"

namespace trelm::path::windows_rules {

namespace {

using elements::IsDot;
using elements::IsDotDot;
using elements::Join;
using elements::Split;

constexpr OLECHAR kBackslash = static_cast<OLECHAR>('\\');
constexpr OLECHAR kColon = static_cast<OLECHAR>(':');
// The combined path, its terminator included, must fit a buffer of MAX_PATH characters.
constexpr std::size_t kMaxLength = MAX_PATH - 1;

bool HasDrivePrefix(const WideString& p) {
  return p.size() >= 2 && p[1] == kColon;
}

}  // namespace

bool IsRelative(const WideString& p) {
  return !(!p.empty() && (p[0] == kBackslash || HasDrivePrefix(p)));
}

void RemoveFileSpec(WideString& p) {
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

namespace {

// The root of `dir` that a rooted file name ("\x") is put under: "X:\" for a drive,
// "\\server\share" for a network path, "\" for a rooted one, nothing for a relative one.
WideString Root(const WideString& dir) {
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
WideString Canonicalize(const WideString& p) {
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

}  // namespace

WideString Combine(const WideString& dir, const WideString& file) {
  WideString joined;
  if (file.empty()) {
    joined = dir;
  } else if (dir.empty() || !IsRelative(file)) {
    const bool rooted = file[0] == kBackslash && !(file.size() > 1 && file[1] == kBackslash);
    if (dir.empty() || !rooted) {
      joined = file;  // fully qualified, or nothing to join it to
    } else {
      joined = Root(dir);  // "\x" stays on the directory's drive or share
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
  WideString result = Canonicalize(joined);
  if (result.size() > kMaxLength) return {};
  return result;
}

}  // namespace trelm::path::windows_rules
