// A decoded image as the image readers deliver it, and the limits every reader holds to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com_types.h"

namespace trelm::engine {

// No side of a decoded image is longer.
inline constexpr std::int32_t kMaxImageSide = 16384;

// The result of a reader for an image that is well formed but larger than its limits allow
// (E_BOUNDS).
inline constexpr HRESULT kImageTooLarge = static_cast<HRESULT>(0x8000000Bu);

struct DecodedImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> argb;  // straight (not premultiplied) 0xAARRGGBB, top row first

  std::size_t bytes() const { return argb.size() * sizeof(std::uint32_t); }
};

struct DecodeLimits {
  // The decoded pixels, and what the decoder needs besides them, may take at most this many
  // bytes; a larger image is refused before anything is allocated for it.
  std::size_t maxBytes = std::size_t{64} << 20;
};

// The bytes of the pixels of a `width` x `height` image, or SIZE_MAX when that does not fit
// std::size_t.
std::size_t DecodedBytes(std::int64_t width, std::int64_t height);

// True when an image of this size may be decoded under `limits`: both sides from 1 to
// kMaxImageSide and its pixels within the byte budget.
bool FitsLimits(std::int64_t width, std::int64_t height, const DecodeLimits& limits);

}  // namespace trelm::engine
