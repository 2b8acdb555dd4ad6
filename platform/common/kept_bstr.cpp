/*
 * Each holder keeps one BSTR and returns the same pointer while the requested text stays
 * unchanged, replacing it otherwise.
 */
#include "platform/kept_bstr.h"

#include <algorithm>
#include <utility>

#include "platform/codepage.h"

namespace trelm {

BSTR KeptBstr::Holding(WideStringView text) {
  if (m_value && m_value.length() == text.size() &&
      std::equal(text.begin(), text.end(), m_value.get())) {
    return m_value.get();
  }
  m_value = Bstr();
  m_value = Bstr(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
  return m_value.get();
}

BSTR KeptAnsiBstr::Holding(std::string_view text) {
  const unsigned codePage = codepage::ThreadAnsiCodePage();
  // The code page counts too, since the same bytes can convert differently under another one.
  if (m_value && m_codePage == codePage && m_text == text) return m_value.get();
  Reset();
  std::string source(text);
  const WideString wide = codepage::ThreadAnsiToWide(text);
  m_value = Bstr(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
  // The key stays unset, so the next call tries again.
  if (!m_value) return nullptr;
  m_text = std::move(source);
  m_codePage = codePage;
  return m_value.get();
}

void KeptAnsiBstr::Reset() {
  m_value = Bstr();
  m_text = std::string();
}

}  // namespace trelm
