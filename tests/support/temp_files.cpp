/*
 * Gives each test a directory of its own and moves whole files in and out as byte vectors.
 * Failures to create, open or write are thrown as std::runtime_error, whereas clean-up errors are
 * dropped.
 */
#include "tests/support/temp_files.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace trelm::testsupport {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        "trelm-test-" + std::to_string(device()) + "-" + std::to_string(counter.fetch_add(1));
    std::error_code error;
    // False for a directory that already exists as well as on error, so a name collision leads to
    // the next attempt and the existing directory is not taken over.
    if (std::filesystem::create_directory(base / name, error)) {
      m_path = base / name;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code error;
  // The error_code form does not throw on file system errors; an exception leaving a destructor
  // would end the program.
  std::filesystem::remove_all(m_path, error);
}

WideString ToWide(const std::filesystem::path& path) {
#if defined(_WIN32)
  const std::wstring w = path.wstring();
  return WideString(w.begin(), w.end());
#else
  const std::u16string u = path.u16string();
  return WideString(u.begin(), u.end());
#endif
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Covers a failed open too, since writing to an unopened stream sets its error state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

}  // namespace trelm::testsupport
