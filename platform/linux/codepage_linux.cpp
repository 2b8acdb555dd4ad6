// Windows-1252 stands for both ANSI code pages on Linux (see platform/codepage.h). It is a
// single-byte code page, so conversion is one unit for one byte in both directions.
#include "platform/codepage.h"

#include "platform/common/windows1252.h"

namespace trelm::codepage {

WideString ThreadAnsiToWide(std::string_view text) {
  WideString wide(text.size(), OLECHAR{0});
  for (std::size_t i = 0; i < text.size(); ++i) {
    wide[i] = windows1252::ToWide(static_cast<unsigned char>(text[i]));
  }
  return wide;
}

std::string WideToThreadAnsi(WideStringView text) {
  std::string narrow(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    narrow[i] = static_cast<char>(windows1252::FromWide(text[i]));
  }
  return narrow;
}

OLECHAR SystemAnsiCellToWide(unsigned char first, unsigned char /*second*/) {
  // Each byte of a single-byte code page is a character of its own: the cell's first byte is the
  // first character of the sequence, and the second byte cannot change it.
  return windows1252::ToWide(first);
}

}  // namespace trelm::codepage
