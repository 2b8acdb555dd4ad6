// Conversions between 8-bit ANSI strings and UTF-16. On Windows they use the thread's and the
// system's ANSI code page; on Linux, Windows-1252 stands for both, with the same replacement of
// unrepresentable characters by the code page's default character ('?').
#pragma once

#include <string>
#include <string_view>

#include "platform/wide_string.h"

namespace trelm::codepage {

// Thread ANSI code page to UTF-16 (MultiByteToWideChar with CP_THREAD_ACP).
WideString ThreadAnsiToWide(std::string_view text);

// UTF-16 to the thread ANSI code page (WideCharToMultiByte with CP_THREAD_ACP, no flags, the code
// page's own default character).
std::string WideToThreadAnsi(WideStringView text);

// One 2-byte cell of a code-page text record: the two bytes as a multibyte sequence of the system
// ANSI code page, converted to UTF-16; returns the first code unit of the result (0 for none).
OLECHAR SystemAnsiCellToWide(unsigned char first, unsigned char second);

}  // namespace trelm::codepage
