// Conversions between 8-bit ANSI strings and UTF-16. Lengths are explicit: embedded NULs are
// converted like any other character and kept.
//
// Windows: MultiByteToWideChar / WideCharToMultiByte with the thread's ANSI code page
// (CP_THREAD_ACP) and, for code-page text cells, the system's (CP_ACP); no flags, the code page's
// own default character.
// Linux has neither notion: Windows-1252 stands for both the thread and the system ANSI code
// page, converted exactly as the Windows conversion does it for that code page (see
// platform/common/windows1252.h): the five unassigned bytes become U+0081, U+008D, U+008F,
// U+0090 and U+009D; towards 8 bits, characters outside the code page take their best-fit
// look-alike where the Windows conversion has one, else '?'; each surrogate code unit, paired or
// lone, becomes '?'.
#pragma once

#include <string>
#include <string_view>

#include "platform/wide_string.h"

namespace trelm::codepage {

// Thread ANSI code page to UTF-16 (MultiByteToWideChar with CP_THREAD_ACP). Throws
// std::bad_alloc when memory runs out; empty input gives an empty string.
WideString ThreadAnsiToWide(std::string_view text);

// UTF-16 to the thread ANSI code page (WideCharToMultiByte with CP_THREAD_ACP, no flags, the code
// page's own default character). Throws std::bad_alloc when memory runs out.
std::string WideToThreadAnsi(WideStringView text);

// One 2-byte cell of a code-page text record: the two bytes as a multibyte sequence of the system
// ANSI code page, converted to UTF-16; returns the first code unit of the result (0 for none).
// For a single-byte code page such as 1252 that is the character of `first`.
OLECHAR SystemAnsiCellToWide(unsigned char first, unsigned char second);

}  // namespace trelm::codepage
