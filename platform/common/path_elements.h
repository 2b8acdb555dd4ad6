// Elements of a path: the pieces between its separators, and the two names that mean "here" and
// "one up". Shared by the Windows and the POSIX path rules.
#pragma once

#include <vector>

#include "platform/wide_string.h"

namespace trelm::path::elements {

inline bool IsDot(const WideString& s) {
  return s.size() == 1 && s[0] == static_cast<OLECHAR>('.');
}

inline bool IsDotDot(const WideString& s) {
  return s.size() == 2 && s[0] == static_cast<OLECHAR>('.') && s[1] == static_cast<OLECHAR>('.');
}

// The elements of `text` from position `from` on; nothing when `from` is at the end. A separator
// at the end gives a last element that is empty.
inline std::vector<WideString> Split(const WideString& text, std::size_t from, OLECHAR separator) {
  std::vector<WideString> parts;
  if (from >= text.size()) return parts;
  for (;;) {
    const std::size_t end = text.find(separator, from);
    parts.push_back(text.substr(from, end == WideString::npos ? WideString::npos : end - from));
    if (end == WideString::npos) return parts;
    from = end + 1;
  }
}

inline WideString Join(const std::vector<WideString>& parts, OLECHAR separator) {
  WideString joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += separator;
    joined += parts[i];
  }
  return joined;
}

}  // namespace trelm::path::elements
