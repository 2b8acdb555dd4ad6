// Path operations with the results of the Windows shell path functions. On Linux the same rules
// apply to drive-letter and network paths with backslashes; POSIX paths with forward slashes are
// handled as a Linux user expects.
#pragma once

#include "platform/wide_string.h"

namespace trelm::path {

// Removes the trailing file name and the separator before it (PathRemoveFileSpecW).
void RemoveFileSpec(WideString& path);

// Joins `file` to `directory` (PathCombineW into a buffer of MAX_PATH characters): a relative name
// is appended with one separator, a fully qualified one is taken alone, "." and ".." are resolved.
// A result that would not fit in MAX_PATH characters gives an empty string.
WideString Combine(const WideString& directory, const WideString& file);

// True when a file or directory exists under `path` (PathFileExistsW).
bool FileExists(const OLECHAR* path);

}  // namespace trelm::path
