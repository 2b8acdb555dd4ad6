// BSTRs kept between the calls they are handed to, made again only when what they hold changes:
// a region hands the render engine the same page texts and effect path frame after frame. A BSTR
// passed in stays the caller's and is valid for the call (the callee copies what it keeps), so
// one kept BSTR serves every call until its text changes; it costs the text's size once more.
//
// A copy of an object that keeps one starts without it (it is made at its first use), so that
// the records holding them stay copyable.
#pragma once

#include <string>
#include <string_view>

#include "platform/bstr.h"
#include "platform/wide_string.h"

namespace trelm {

// A BSTR holding a UTF-16 text.
class KeptBstr {
 public:
  KeptBstr() = default;
  KeptBstr(const KeptBstr&) noexcept {}
  KeptBstr& operator=(const KeptBstr&) noexcept { return *this; }
  KeptBstr(KeptBstr&&) noexcept = default;
  KeptBstr& operator=(KeptBstr&&) noexcept = default;
  ~KeptBstr() = default;

  // A BSTR holding `text`: the one kept while it holds the same characters, else a new one (the
  // kept one freed first). Null when it cannot be allocated.
  BSTR Holding(WideStringView text);
  // Frees the kept BSTR.
  void Reset() { m_value = Bstr(); }

 private:
  Bstr m_value;
};

// A BSTR holding an 8-bit text converted from the thread's ANSI code page; made again when the
// text or the thread's code page changes.
class KeptAnsiBstr {
 public:
  KeptAnsiBstr() = default;
  KeptAnsiBstr(const KeptAnsiBstr&) noexcept {}
  KeptAnsiBstr& operator=(const KeptAnsiBstr&) noexcept { return *this; }
  KeptAnsiBstr(KeptAnsiBstr&&) noexcept = default;
  KeptAnsiBstr& operator=(KeptAnsiBstr&&) noexcept = default;
  ~KeptAnsiBstr() = default;

  // A BSTR holding `text` converted: the one kept while it was made from the same text in the
  // same code page, else a new one (the kept one freed first). Null when the BSTR cannot be
  // allocated; throws std::bad_alloc when the conversion runs out of memory.
  BSTR Holding(std::string_view text);
  // Frees the kept BSTR and the copy of its text.
  void Reset();

 private:
  Bstr m_value;
  std::string m_text;  // what m_value was made from
  unsigned m_codePage = 0;
};

}  // namespace trelm
