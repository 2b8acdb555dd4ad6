// The file that an image name of a region designates: an absolute name as it stands, a relative
// one in the folder of the region file (the folder's path rules: platform/path.h).
#pragma once

#include "platform/wide_string.h"

namespace trelm::engine {

// True for a name that stands on its own: "/..." in the POSIX form, "C:\..." or "C:/...", and
// network names "\\server\share\...".
bool IsAbsoluteImageName(WideStringView name);

// The full name of the file `name` designates, or empty when `name` is no file name: empty, holding
// a control character (a line break among them), too long for a path, or relative when there is
// no region file to be relative to (a region file named without a folder lies in the current
// one). `regionPath` is the region file's path as the engine was given
// it. Throws std::bad_alloc.
WideString ResolveImageName(const WideString& regionPath, WideStringView name);

}  // namespace trelm::engine
