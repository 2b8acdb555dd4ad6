/*
 * Outgoing strings end in NewBstr, which allocates by explicit length and reports failure as null;
 * incoming ones become C++ strings, whose allocation failures leave as exceptions.
 */
#include "component/interface_strings.h"

#include <string_view>

#include "platform/bstr.h"
#include "platform/codepage.h"

namespace trelm::component {
namespace {

BSTR NewBstr(WideStringView text) {
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

BSTR IdToBstr(const std::string& name) {
  std::string_view bytes(name.c_str());  // up to the first NUL
  try {
    WideString wide = codepage::ThreadAnsiToWide(bytes);
    // `wide` must outlive this call, since NewBstr copies from its characters.
    return NewBstr(UpToNul(wide.c_str()));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

BSTR TextToBstr(const WideString& text) {
  return NewBstr(UpToNul(text.c_str()));
}

std::string IdFromBstr(BSTR id) {
  return codepage::WideToThreadAnsi(UpToNul(id));
}

WideString TextFromBstr(BSTR text) {
  return WideString(UpToNul(text));
}

}  // namespace trelm::component
