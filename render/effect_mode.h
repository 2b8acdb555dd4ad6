// The mode number handed to the render engine's effect layer, derived from the region's
// effectMode: bits 28-31 and 24-27 map through one table each, the results are added; bits 0-23
// are not used.
#pragma once

#include <cstdint>

#include "platform/com_types.h"

LONG EffectModeNumber(std::uint32_t effectMode);
