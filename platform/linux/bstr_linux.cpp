// BSTR allocation with the layout OLE Automation uses: a 32-bit count of the bytes of the text
// immediately before the characters, and one NUL code unit after them. The BSTR points at the
// first character, so a BSTR is also a NUL-terminated wide string.
#include "platform/bstr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using ByteCount = std::uint32_t;

// The prefix holds the byte count in 32 bits, so the longest text has 0x7FFFFFFF code units;
// anything longer cannot be described and is refused like an allocation failure.
constexpr std::size_t kMaxLength = 0x7FFFFFFFu;

ByteCount* PrefixOf(BSTR text) {
  return reinterpret_cast<ByteCount*>(reinterpret_cast<unsigned char*>(text) - sizeof(ByteCount));
}

BSTR Allocate(const OLECHAR* text, std::size_t length) {
  if (length > kMaxLength) return nullptr;
  const std::size_t bytes = length * sizeof(OLECHAR);
  if (bytes > SIZE_MAX - sizeof(ByteCount) - sizeof(OLECHAR)) return nullptr;
  void* block = std::malloc(sizeof(ByteCount) + bytes + sizeof(OLECHAR));
  if (!block) return nullptr;
  auto* prefix = static_cast<ByteCount*>(block);
  *prefix = static_cast<ByteCount>(bytes);
  auto* chars = reinterpret_cast<OLECHAR*>(prefix + 1);
  if (text) {
    std::memcpy(chars, text, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  chars[length] = 0;
  return chars;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  return Allocate(text, length);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return Allocate(text, length);
}

void SysFreeString(BSTR text) {
  if (text) std::free(PrefixOf(text));
}

UINT SysStringLen(BSTR text) {
  return text ? *PrefixOf(text) / static_cast<UINT>(sizeof(OLECHAR)) : 0;
}

UINT SysStringByteLen(BSTR text) {
  return text ? *PrefixOf(text) : 0;
}
