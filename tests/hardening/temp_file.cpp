#include "tests/hardening/temp_file.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <system_error>

#if !defined(_WIN32)
#include <unistd.h>
#else
#include <process.h>
#endif

namespace trelm::hardening {
namespace {

std::filesystem::path TempDirectory() {
  std::error_code ec;
#if !defined(_WIN32)
  // A file rewritten for every fuzz input is best kept off the disk.
  if (std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
#endif
  return std::filesystem::temp_directory_path(ec);
}

long ProcessId() {
#if defined(_WIN32)
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

std::atomic<unsigned> g_serial{0};

}  // namespace

TempFile::TempFile(const std::string& tag) {
  const std::string name = "trelm-" + tag + "-" + std::to_string(ProcessId()) + "-" +
                           std::to_string(g_serial.fetch_add(1)) + ".rgn";
  m_path = (TempDirectory() / name).string();
  // Temporary paths are ASCII here, so widening each byte gives the UTF-16 path.
  for (char c : m_path) m_widePath.push_back(static_cast<OLECHAR>(static_cast<unsigned char>(c)));
}

TempFile::~TempFile() {
  std::remove(m_path.c_str());
}

bool TempFile::Write(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(m_path.c_str(), "wb");
  if (!f) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace trelm::hardening
