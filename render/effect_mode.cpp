#include "render/effect_mode.h"

namespace {

// Field values 4 and 5 are exchanged; 6 and above give 0.
constexpr LONG kHighField[16] = {0, 1, 2, 3, 5, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr LONG kLowField[16] = {0, 16, 32, 48, 80, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

LONG EffectModeNumber(std::uint32_t effectMode) {
  return kHighField[(effectMode >> 28) & 0xF] + kLowField[(effectMode >> 24) & 0xF];
}
