// Path operations with the results of the Windows shell path functions.
//
// Windows: PathRemoveFileSpecW, PathCombineW (into a buffer of MAX_PATH characters) and
// PathFileExistsW themselves.
//
// Linux: which rules apply depends on the form of the path.
// - Windows form: a path that begins with a drive letter and a colon ("C:\x", "C:x") or with two
//   backslashes (a network path, "\\server\share\x"). It gives the results of the Windows
//   functions; "/" is an ordinary character in it.
// - POSIX form: every other path ("/home/me/lower-third.rgn", "regions/a.rgn", "a.rgn",
//   "/data/sub\dir/a.rgn"). "/" is the only separator and "\" an ordinary character of a name;
//   "." and ".." are resolved lexically.
// Combine picks the rules by the form of `directory`, or of `file` when `directory` is empty.
// Where the Windows functions are known to give a result that names another file, these give the
// sound one instead (each such case is marked in tests/platform/path_test.cpp).
// Every argument counts up to its first NUL, as the Windows functions see it. RemoveFileSpec and
// Combine throw std::bad_alloc when memory runs out.
#pragma once

#include "platform/wide_string.h"

namespace trelm::path {

// Removes the trailing file name and the separator before it (PathRemoveFileSpecW). The root
// stays: "C:\a.rgn" gives "C:\", "\\server\share" gives "\\server", "/a.rgn" gives "/"; a bare
// name gives "". A trailing separator counts as an empty file name: "C:\dir\" gives "C:\dir".
void RemoveFileSpec(WideString& path);

// Joins `file` to `directory` (PathCombineW into a buffer of MAX_PATH characters) and resolves
// "." and ".." elements.
// Windows form: a relative name is appended with one backslash; a drive-letter, drive-relative
// or network name is taken alone; a rooted name ("\x") is put under the root of `directory`
// (its drive, or its "\\server\share"). ".." never climbs over a root; on a network path it may
// remove the share but not the server name. An empty `file` gives `directory` resolved.
// POSIX form: a relative name is appended with one "/"; a name beginning with "/" is taken alone;
// a name in the Windows form ("C:\x", "D:x", "\\server\share\x", from a file written on
// Windows) is taken alone under the Windows rules. Any other backslash belongs to a name: "fx\a"
// and "\a" are names in `directory`.
// Both: the joined path, before "." and ".." are resolved, must have fewer than MAX_PATH
// characters; a longer one gives an empty string, never a shortened path.
WideString Combine(const WideString& directory, const WideString& file);

// True when a file or directory exists under `path` (PathFileExistsW). Linux: the UTF-16 path is
// converted to UTF-8 and looked up as it stands (no drive letters, backslash is no separator); a
// null or empty path, or one with a lone surrogate, gives false; std::bad_alloc when the
// converted path cannot be allocated (an answer of "no" would misreport the failure).
bool FileExists(const OLECHAR* path);

}  // namespace trelm::path
