#include "platform/path.h"

#include <shlwapi.h>

namespace trelm::path {

void RemoveFileSpec(WideString& path) {
  if (path.empty()) return;
  PathRemoveFileSpecW(path.data());
  path.resize(wcslen(path.c_str()));
}

WideString Combine(const WideString& directory, const WideString& file) {
  // The buffer's contents are the result; the return value is not consulted.
  WCHAR buffer[MAX_PATH] = {0};
  PathCombineW(buffer, directory.c_str(), file.c_str());
  buffer[MAX_PATH - 1] = 0;
  return WideString(buffer);
}

bool FileExists(const OLECHAR* path) {
  return PathFileExistsW(path) != FALSE;
}

}  // namespace trelm::path
