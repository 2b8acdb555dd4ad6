#include "engine/image/image_name.h"

#include "platform/path.h"

namespace trelm::engine {
namespace {

bool IsSeparator(OLECHAR c) {
  return c == static_cast<OLECHAR>('/') || c == static_cast<OLECHAR>('\\');
}

bool IsLetter(OLECHAR c) {
  return (c >= static_cast<OLECHAR>('A') && c <= static_cast<OLECHAR>('Z')) ||
         (c >= static_cast<OLECHAR>('a') && c <= static_cast<OLECHAR>('z'));
}

}  // namespace

bool IsAbsoluteImageName(WideStringView name) {
  if (name.size() >= 3 && IsLetter(name[0]) && name[1] == static_cast<OLECHAR>(':') &&
      IsSeparator(name[2])) {
    return true;
  }
  if (name.size() >= 2 && name[0] == static_cast<OLECHAR>('\\') &&
      name[1] == static_cast<OLECHAR>('\\')) {
    return true;
  }
#if defined(_WIN32)
  return false;
#else
  return !name.empty() && name[0] == static_cast<OLECHAR>('/');
#endif
}

WideString ResolveImageName(const WideString& regionPath, WideStringView name) {
  // A name of a path's length or longer designates nothing, joined or not (see below).
  if (name.empty() || name.size() >= MAX_PATH) return {};
  for (const OLECHAR c : name) {
    if (static_cast<std::uint32_t>(c) < 0x20 || c == 0x7F) return {};
  }
  const WideString file(name);
  // A joined name must fit a path of MAX_PATH characters; a longer one is refused here, so that
  // no platform's joining can shorten it into another name.
  if (IsAbsoluteImageName(name)) {
    return file.size() < MAX_PATH ? path::Combine(WideString(), file) : WideString();
  }
  if (regionPath.empty()) return {};
  // A region named without a folder lies in the current one.
  WideString folder = regionPath;
  path::RemoveFileSpec(folder);
  if (folder.size() + 1 + file.size() >= MAX_PATH) return {};
  return path::Combine(folder, file);
}

}  // namespace trelm::engine
