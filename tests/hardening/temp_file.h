// A region file of the hardening tests and fuzzers: a file of its own in a memory-backed
// temporary directory where there is one, rewritten for each case, removed at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/wide_string.h"

namespace trelm::hardening {

class TempFile {
 public:
  // `tag` becomes part of the name, so that several programs and threads never share a file.
  explicit TempFile(const std::string& tag);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Replaces the file's content; false when it cannot be written.
  bool Write(const std::vector<std::uint8_t>& bytes) { return Write(bytes.data(), bytes.size()); }
  bool Write(const std::uint8_t* data, std::size_t size);

  const std::string& path() const { return m_path; }
  // The path as the component and the region load take it.
  const OLECHAR* widePath() const { return m_widePath.c_str(); }

 private:
  std::string m_path;
  WideString m_widePath;
};

}  // namespace trelm::hardening
