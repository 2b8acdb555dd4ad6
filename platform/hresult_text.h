// An HRESULT as messages, tools and tests print it: 0x and eight upper-case hexadecimal digits.
#pragma once

#include <cstdio>
#include <string>

#include "platform/com_types.h"

namespace trelm {

inline std::string HresultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace trelm
