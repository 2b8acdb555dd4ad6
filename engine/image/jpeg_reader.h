// JPEG (baseline, extended and progressive; greyscale, YCbCr, RGB, CMYK and YCCK) through
// libjpeg-turbo, delivered as opaque 8-bit BGRA. The reader is strict: a file that libjpeg would
// decode with a warning (data cut short, a damaged marker, extraneous bytes) is refused, so a
// damaged photo draws the fallback and never half a picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/image/decoded_image.h"

namespace trelm::engine {

// A progressive file may have at most this many scans; more are a decompression bomb (each scan
// can cost a full pass over the coefficients).
inline constexpr int kMaxJpegScans = 500;

// True when `bytes` begin with a JPEG start-of-image marker.
bool LooksLikeJpeg(const std::uint8_t* bytes, std::size_t size);

// S_OK and the image; E_FAIL for anything that is not a whole, undamaged JPEG; kImageTooLarge for
// one beyond `limits` (refused from its header, before its pixels are allocated; the decoder's
// own buffers are held to the same budget); E_OUTOFMEMORY.
HRESULT ReadJpeg(const std::uint8_t* bytes, std::size_t size, const DecodeLimits& limits,
                 DecodedImage& out);

}  // namespace trelm::engine
