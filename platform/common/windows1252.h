// Windows-1252 as the platform's own conversion functions apply it, on every platform: the Linux
// binding of platform/codepage.h is built on it, and the Windows tests hold it against the real
// conversion for every code unit.
#pragma once

#include "platform/com_types.h"

namespace trelm::codepage::windows1252 {

// The UTF-16 code unit of one byte. Bytes 0x80-0x9F carry the code page's punctuation and
// letters; its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control
// characters of the same value, as the platform's conversion does.
OLECHAR ToWide(unsigned char byte);

// The byte for one UTF-16 code unit without flags: the code page's own byte where it has one,
// else the platform's best-fit look-alike (U+0100 'A' with macron gives 'A', U+FF21 fullwidth
// 'A' gives 'A', U+221E infinity gives '8'), else the default character '?'. Surrogates, paired
// or not, are converted one code unit at a time and give '?' each.
unsigned char FromWide(OLECHAR unit);

// True when FromWide(unit) is the default character standing for a character the code page
// cannot represent (so not for '?' itself).
bool UsesDefault(OLECHAR unit);

}  // namespace trelm::codepage::windows1252
