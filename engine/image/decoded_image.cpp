/*
 * Turns an image's size into a byte count and tests it against the limits, so that a reader can
 * refuse an image before allocating its pixels.
 */
#include "engine/image/decoded_image.h"

#include <cstdint>

namespace trelm::engine {

std::size_t DecodedBytes(std::int64_t width, std::int64_t height) {
  // 0 bytes would pass any budget, so FitsLimits checks for sides below 1 itself.
  if (width <= 0 || height <= 0) return 0;
  // Both sides are checked against kMaxImageSide first, so the product fits 64 bits.
  if (width > kMaxImageSide || height > kMaxImageSide) return SIZE_MAX;
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  return bytes > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(bytes);
}

bool FitsLimits(std::int64_t width, std::int64_t height, const DecodeLimits& limits) {
  return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
         DecodedBytes(width, height) <= limits.maxBytes;
}

}  // namespace trelm::engine
