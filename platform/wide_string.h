// UTF-16 strings of the core: OLECHAR is wchar_t on Windows and char16_t on Linux, 16 bits on both.
#pragma once

#include <string>
#include <string_view>

#include "platform/com_types.h"

namespace trelm {

using WideString = std::basic_string<OLECHAR>;
using WideStringView = std::basic_string_view<OLECHAR>;

// The characters of a NUL-terminated wide string up to its first NUL; null gives empty.
inline WideStringView UpToNul(const OLECHAR* s) {
  return s ? WideStringView(s) : WideStringView();
}

}  // namespace trelm
