/*
 * Compares names by length, then unit by unit, finding each unit's upper-case form by binary
 * search in a table.
 */
#include "platform/cfb/entry_name.h"

#include <algorithm>
#include <iterator>

#include "platform/cfb/upper_case_table.h"

namespace trelm::cfb {

char16_t UpperCaseUnit(char16_t unit) {
  const auto* begin = std::begin(detail::kUpperCaseTable);
  const auto* end = std::end(detail::kUpperCaseTable);
  // The table must ascend by `from`, or the search could miss mapped units.
  const auto* it = std::lower_bound(
      begin, end, unit,
      [](const detail::UpperCasePair& pair, char16_t value) { return pair.from < value; });
  return (it != end && it->from == unit) ? static_cast<char16_t>(it->to) : unit;
}

int CompareEntryNames(std::u16string_view a, std::u16string_view b) {
  // Length decides first, so "B" sorts before "AA"; past this line one index fits both names.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char16_t ua = UpperCaseUnit(a[i]);
    const char16_t ub = UpperCaseUnit(b[i]);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  return 0;
}

}  // namespace trelm::cfb
