// Windows run only: reading compound files with the platform's own structured storage, to check
// our reader and our writer against it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com_types.h"

namespace trelm::cfb::platform {

// Opens `file` with StgOpenStorage and the storages on `utf8Path` with OpenStorage, and reads
// the stream at its end whole; every open uses mode 0x10 (direct, read, share-exclusive).
HRESULT ReadStreamWithPlatform(const std::wstring& file, const std::string& utf8Path,
                               std::vector<std::uint8_t>& out);

}  // namespace trelm::cfb::platform
