// The default family built into the Windows engine: DejaVu Sans regular and bold, taken at build
// time from Debian's fonts-dejavu-core (font_builtin_win32.cpp), so that a template draws the
// same on every machine whatever fonts it has.
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelm::engine {

struct BuiltinFont {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

BuiltinFont DejaVuSans(bool bold);

}  // namespace trelm::engine
