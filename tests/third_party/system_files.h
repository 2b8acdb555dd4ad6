// Files the tests read from the Linux system (fonts), reached from Wine through drive Z:.
#pragma once

#include <string>
#include <vector>

namespace trelm::test {

// The name under which the running program reaches /usr/... on Linux.
std::string SystemFilePath(const std::string& linuxPath);

// The bytes of a system file; empty when it cannot be read.
std::vector<unsigned char> ReadSystemFile(const std::string& linuxPath);

inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kNotoColorEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

}  // namespace trelm::test
