// Windows-1252, the code page that the region files' 8-bit strings and code-page text cells hold.
#pragma once

#include <string>
#include <string_view>

namespace trelm::writer {

// UTF-8 text in Windows-1252 bytes. Throws std::invalid_argument when `utf8` is not UTF-8 or holds
// a character that the code page lacks. The five bytes the code page leaves undefined (0x81, 0x8D,
// 0x8F, 0x90, 0x9D) are reached by U+0081, U+008D, U+008F, U+0090 and U+009D, as the platform's
// conversion maps them.
std::string Utf8ToWindows1252(std::string_view utf8);

// Windows-1252 bytes as UTF-8; every byte has a character, so Utf8ToWindows1252 of the result
// gives the bytes back.
std::string Windows1252ToUtf8(std::string_view bytes);

}  // namespace trelm::writer
