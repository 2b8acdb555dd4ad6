// Names of compound file elements on the command line: `trelm ls` shows them, `trelm cat` takes
// them back. The format allows names that a terminal cannot show as they stand: empty names (a
// mail program writes empty storages), leading and trailing spaces, control characters, and
// halves of surrogate pairs. Such a name is shown in double quotes with escapes:
//   ""              the empty name
//   " Padded "      spaces kept inside the quotes
//   "Tab\tName"     \t \n \r, \" and \\, \xHH for the other control characters (U+0000 to
//                   U+001F, U+007F), \uHHHH for U+0080 to U+009F and for lone surrogates
// Any other name is shown as it is, in UTF-8.
//
// A path is its elements with '/' between them. An element is written as `ls` shows it: as it
// is, or in quotes with the escapes above (so "a/b" in quotes is one element holding a slash).
// Empty unquoted elements are passed over, so a leading, trailing or doubled '/' changes
// nothing; an empty name is written "".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trelm::tool {

// The name as `ls` shows it.
std::string ShownName(std::u16string_view name);
// The elements as `ls` shows them, with '/' between them; "/" for none (the root storage). Tool
// messages name elements this way.
std::string ShownPath(const std::vector<std::u16string>& elements);

// The elements of `path`; false with a message in `error` when the path cannot be read (an
// unclosed quote, an unknown escape, text after a closing quote, bytes that are not UTF-8).
bool ParseElementPath(std::string_view path, std::vector<std::u16string>& elements,
                      std::string& error);

}  // namespace trelm::tool
