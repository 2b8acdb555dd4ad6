#include "engine/text/font_builtin.h"

// TRELM_DEJAVU_DIR is the folder of the fonts-dejavu-core files on the build machine; the
// assembler copies the two files into the read-only data of the object.
#define TRELM_INCLUDE_FONT(symbol, file)               \
  ".section .rdata,\"dr\"\n"                           \
  ".balign 16\n" symbol                                \
  ":\n"                                                \
  ".incbin \"" TRELM_DEJAVU_DIR "/" file "\"\n" symbol \
  "_end:\n"                                            \
  ".byte 0\n"

asm(TRELM_INCLUDE_FONT("trelm_dejavu_sans", "DejaVuSans.ttf")
        TRELM_INCLUDE_FONT("trelm_dejavu_sans_bold", "DejaVuSans-Bold.ttf") ".text\n");

extern "C" {
extern const std::uint8_t kDejaVuSans[] asm("trelm_dejavu_sans");
extern const std::uint8_t kDejaVuSansEnd[] asm("trelm_dejavu_sans_end");
extern const std::uint8_t kDejaVuSansBold[] asm("trelm_dejavu_sans_bold");
extern const std::uint8_t kDejaVuSansBoldEnd[] asm("trelm_dejavu_sans_bold_end");
}

namespace trelm::engine {

BuiltinFont DejaVuSans(bool bold) {
  if (bold) {
    return BuiltinFont{kDejaVuSansBold,
                       static_cast<std::size_t>(kDejaVuSansBoldEnd - kDejaVuSansBold)};
  }
  return BuiltinFont{kDejaVuSans, static_cast<std::size_t>(kDejaVuSansEnd - kDejaVuSans)};
}

}  // namespace trelm::engine
