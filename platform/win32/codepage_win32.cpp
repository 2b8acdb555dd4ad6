/*
 * Converts whole strings between UTF-16 and the calling thread's ANSI code page, and single
 * character cells from the system's. The string conversions ask for the length, allocate, then
 * convert; when either call fails the result is an empty string, so callers cannot tell failure
 * from empty input.
 */
#include "platform/codepage.h"

#include <windows.h>

#include <climits>
#include <new>

namespace trelm::codepage {

WideString ThreadAnsiToWide(std::string_view text) {
  // A zero length is an invalid argument to the conversion, not an empty result.
  if (text.empty()) return {};
  // The API takes int lengths, and -1 would mean NUL-terminated input.
  if (text.size() > INT_MAX) throw std::bad_alloc();
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  WideString wide(static_cast<std::size_t>(needed), L'\0');
  const int written =
      MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), length, wide.data(), needed);
  wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return wide;
}

std::string WideToThreadAnsi(WideStringView text) {
  if (text.empty()) return {};
  if (text.size() > INT_MAX) throw std::bad_alloc();
  const int length = static_cast<int>(text.size());
  // No default character is given, so unmappable characters become the code page's own substitute.
  const int needed =
      WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string narrow(static_cast<std::size_t>(needed), '\0');
  const int written = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), length, narrow.data(),
                                          needed, nullptr, nullptr);
  narrow.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return narrow;
}

// Both bytes are converted and the first unit is returned: 0x41, 0 yields 'A' and NUL, hence 'A'.
// Failure gives 0.
OLECHAR SystemAnsiCellToWide(unsigned char first, unsigned char second) {
  const char cell[2] = {static_cast<char>(first), static_cast<char>(second)};
  WCHAR units[2] = {0, 0};
  const int written = MultiByteToWideChar(CP_ACP, 0, cell, 2, units, 2);
  return written > 0 ? units[0] : 0;
}

}  // namespace trelm::codepage
