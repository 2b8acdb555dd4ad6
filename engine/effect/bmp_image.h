// A small reader of uncompressed Windows bitmaps for the effect layer: 24 or 32 bits per pixel,
// BI_RGB or BI_BITFIELDS with the standard masks, bottom-up or top-down, at most
// kMaxBmpSide pixels a side. Every field is checked against the bytes present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com_types.h"

namespace trelm::engine {

inline constexpr std::int32_t kMaxBmpSide = 16384;

struct BmpImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> argb;  // straight 0xAARRGGBB, top row first
};

// S_OK and the image; E_FAIL for anything that is not such a bitmap; E_OUTOFMEMORY.
HRESULT ReadBmp(const std::uint8_t* bytes, std::size_t size, BmpImage& out);

}  // namespace trelm::engine
