// The conversions of strings crossing ITrelmRegionObj. IDs are 8-bit strings in the region and
// travel through the calling thread's ANSI code page; texts are UTF-16 throughout. Every input is
// taken up to its first NUL (a NULL BSTR is empty); every BSTR made here is a new allocation that
// belongs to the caller, and an empty string gives an empty BSTR, never NULL.
#pragma once

#include <string>

#include "platform/com_types.h"
#include "platform/wide_string.h"

namespace trelm::component {

// ID out: the bytes of `name` up to its first NUL, from the thread ANSI code page to UTF-16.
// Null on allocation failure.
BSTR IdToBstr(const std::string& name);
// Text out: the characters of `text` up to its first NUL. Null on allocation failure.
BSTR TextToBstr(const WideString& text);
// ID in: the characters up to the first NUL, to the thread ANSI code page (characters it cannot
// represent become its default character). May throw std::bad_alloc.
std::string IdFromBstr(BSTR id);
// Text in: the characters up to the first NUL. May throw std::bad_alloc.
WideString TextFromBstr(BSTR text);

}  // namespace trelm::component
