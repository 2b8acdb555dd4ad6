// UTF-16 strings of the core: OLECHAR is wchar_t on Windows and char16_t on Linux, 16 bits on both.
//
// WideString carries an allocator: a default-constructed one allocates from the heap, as a plain
// string does, while the strings of a loaded region draw on the region's own memory (see
// region/document_memory.h). Copies made from any string allocate from the heap; a move keeps the
// source's memory, so a string moved out of a region must not outlive the region's contents.
#pragma once

#include <string>
#include <string_view>

#include "platform/com_types.h"
#include "platform/resource_allocator.h"

namespace trelm {

using WideString =
    std::basic_string<OLECHAR, std::char_traits<OLECHAR>, ResourceAllocator<OLECHAR>>;
using WideStringView = std::basic_string_view<OLECHAR>;

// The characters of a NUL-terminated wide string up to its first NUL; null gives empty.
inline WideStringView UpToNul(const OLECHAR* s) {
  return s ? WideStringView(s) : WideStringView();
}

}  // namespace trelm
