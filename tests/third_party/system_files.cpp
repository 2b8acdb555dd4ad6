/*
 * Turns a Linux path into one the running program can open, and reads whole files through it.
 */
#include "tests/third_party/system_files.h"

#include <fstream>
#include <iterator>

namespace trelm::test {

std::string SystemFilePath(const std::string& linuxPath) {
#ifdef _WIN32
  return "Z:" + linuxPath;
#else
  return linuxPath;
#endif
}

std::vector<unsigned char> ReadSystemFile(const std::string& linuxPath) {
  // Binary mode prevents newline translation on Windows.
  std::ifstream in(SystemFilePath(linuxPath), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace trelm::test
