// PNG through libpng's simplified reading interface: every colour type and bit depth, palettes
// and transparency chunks, interlaced or not, delivered as 8-bit straight BGRA. libpng checks
// the chunk checksums (a damaged critical chunk fails the image) and bounds what ancillary
// chunks may allocate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/image/decoded_image.h"

namespace trelm::engine {

// True when `bytes` begin with the PNG signature.
bool LooksLikePng(const std::uint8_t* bytes, std::size_t size);

// S_OK and the image; E_FAIL for anything that is not a whole, undamaged PNG; kImageTooLarge
// for one beyond `limits` (refused from its header, before its pixels are allocated);
// E_OUTOFMEMORY.
HRESULT ReadPng(const std::uint8_t* bytes, std::size_t size, const DecodeLimits& limits,
                DecodedImage& out);

}  // namespace trelm::engine
