// BSTR: a length-prefixed UTF-16 string. A NULL BSTR counts as an empty one.
// On Windows these are OLE Automation's functions; on Linux our own implementation, with the same
// layout (a 32-bit byte count before the characters, a NUL after them).
#pragma once

#include <utility>

#include "platform/com_types.h"

#if !defined(_WIN32)
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);
#endif

namespace trelm {

// Owns one BSTR; frees it on destruction.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(BSTR owned) : m_value(owned) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  Bstr(Bstr&& other) noexcept : m_value(std::exchange(other.m_value, nullptr)) {}
  Bstr& operator=(Bstr&& other) noexcept {
    if (this != &other) {
      SysFreeString(m_value);
      m_value = std::exchange(other.m_value, nullptr);
    }
    return *this;
  }
  ~Bstr() { SysFreeString(m_value); }

  BSTR get() const { return m_value; }
  BSTR release() { return std::exchange(m_value, nullptr); }
  UINT length() const { return SysStringLen(m_value); }
  explicit operator bool() const { return m_value != nullptr; }

 private:
  BSTR m_value = nullptr;
};

}  // namespace trelm
