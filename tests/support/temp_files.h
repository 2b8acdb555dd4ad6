// Temporary directories and files for tests, and the conversion of file system paths to the wide
// strings the core takes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/wide_string.h"

namespace trelm::testsupport {

// A new empty directory under the system's temporary directory, removed with all it holds when
// the object is destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // `name` inside the directory.
  std::filesystem::path File(std::string_view name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// The path as the core's wide string (UTF-16 on both platforms).
WideString ToWide(const std::filesystem::path& path);

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);

}  // namespace trelm::testsupport
