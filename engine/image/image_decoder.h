// Decoding an image file's bytes by what they hold, whatever the file's name says: PNG, JPEG or
// a Windows bitmap, each by its signature.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/image/decoded_image.h"

namespace trelm::engine {

enum class ImageFormat { Unknown, Png, Jpeg, Bmp };

ImageFormat FormatOf(const std::uint8_t* bytes, std::size_t size);

// S_OK and the image; E_FAIL for bytes that are no image of a known format, or a damaged one;
// kImageTooLarge for an image beyond `limits`; E_OUTOFMEMORY. On failure `out` is empty.
HRESULT DecodeImage(const std::uint8_t* bytes, std::size_t size, const DecodeLimits& limits,
                    DecodedImage& out);

}  // namespace trelm::engine
