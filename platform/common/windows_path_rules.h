// The results of the Windows shell path functions PathRemoveFileSpecW and PathCombineW for
// drive-letter, drive-relative, rooted and network paths with backslash separators, on every
// platform: the Linux binding of platform/path.h applies them to paths of the Windows form, and
// the Windows tests hold them against the real functions.
#pragma once

#include "platform/wide_string.h"

namespace trelm::path::windows_rules {

// Not relative: starts with a backslash (rooted or network) or names a drive ("X:").
bool IsRelative(const WideString& p);

// PathRemoveFileSpecW.
void RemoveFileSpec(WideString& p);

// PathCombineW into a buffer of MAX_PATH characters, except that a joined path that does not fit
// gives an empty string in every case (the Windows function cuts a lone name to fit instead).
WideString Combine(const WideString& dir, const WideString& file);

}  // namespace trelm::path::windows_rules
