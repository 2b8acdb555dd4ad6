// A small reader of uncompressed Windows bitmaps: 24 or 32 bits per pixel, BI_RGB or
// BI_BITFIELDS with the standard masks, bottom-up or top-down. Every field is checked against
// the bytes present.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/image/decoded_image.h"

namespace trelm::engine {

// True when `bytes` begin like a Windows bitmap.
bool LooksLikeBmp(const std::uint8_t* bytes, std::size_t size);

// S_OK and the image; E_FAIL for anything that is not such a bitmap; kImageTooLarge for one
// beyond `limits`; E_OUTOFMEMORY. A 32-bit image's fourth byte is straight alpha; a 32-bit image
// whose alpha bytes are all 0 is opaque.
HRESULT ReadBmp(const std::uint8_t* bytes, std::size_t size, const DecodeLimits& limits,
                DecodedImage& out);

}  // namespace trelm::engine
