// UTF-8 <-> UTF-16 for element names and paths.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelm::cfb {

// Nothing when `text` is not well-formed UTF-8 (overlong forms, surrogates and values above
// U+10FFFF included).
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// A lone surrogate, which UTF-8 cannot carry, becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Nothing when `text` holds a lone surrogate: for a file name, where a replaced unit would name
// another file.
std::optional<std::string> Utf16ToUtf8Exact(std::u16string_view text);

}  // namespace trelm::cfb
