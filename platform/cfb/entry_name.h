// The order of directory entry names: a shorter name sorts first; names of equal length compare
// code unit by code unit after each is upper-cased by the simple Unicode mapping. Names that
// compare equal are the same element, so lookups are case-insensitive in exactly this sense.
#pragma once

#include <string_view>

namespace trelm::cfb {

// The simple upper-case form of one UTF-16 code unit (surrogates and unmapped units unchanged).
char16_t UpperCaseUnit(char16_t unit);

// Negative, zero or positive as `a` sorts before, equal to, or after `b`.
int CompareEntryNames(std::u16string_view a, std::u16string_view b);

}  // namespace trelm::cfb
