/*
 * Checks a bitmap's headers field by field, then copies its rows into top-down 0xAARRGGBB pixels.
 * LooksLikeBmp tests the signature, and ReadBmp calls it before reading anything else. The size of
 * the pixel data is proved against the bytes present and against the limits before the output is
 * allocated, so the copy loop needs no bounds checks of its own.
 */
#include "engine/image/bmp_reader.h"

#include <new>

namespace trelm::engine {
namespace {

// Little-endian, built byte by byte, so `p` needs no alignment: 0x28 0x00 gives 40. The caller
// must have checked that the bytes are there.
std::uint32_t U16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
std::uint32_t U32(const std::uint8_t* p) {
  return U16(p) | U16(p + 2) << 16;
}

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;

}  // namespace

bool LooksLikeBmp(const std::uint8_t* bytes, std::size_t size) {
  return bytes && size >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

HRESULT ReadBmp(const std::uint8_t* bytes, std::size_t size, const DecodeLimits& limits,
                DecodedImage& out) {
  out = DecodedImage{};
  // 54 bytes cover every fixed field read below, and keep the subtraction in the infoSize check
  // from wrapping.
  if (!LooksLikeBmp(bytes, size) || size < kFileHeader + 40) return E_FAIL;
  const std::uint32_t dataOffset = U32(bytes + 10);
  const std::uint8_t* info = bytes + kFileHeader;
  const std::uint32_t infoSize = U32(info);
  if (infoSize < 40 || infoSize > size - kFileHeader) return E_FAIL;
  const auto width = static_cast<std::int32_t>(U32(info + 4));
  const auto rawHeight = static_cast<std::int32_t>(U32(info + 8));
  const std::uint32_t planes = U16(info + 12);
  const std::uint32_t bits = U16(info + 14);
  const std::uint32_t compression = U32(info + 16);
  if (planes != 1 || (bits != 24 && bits != 32)) return E_FAIL;
  // The range is checked before the sign is dropped, so negating rawHeight cannot overflow.
  if (width <= 0 || width > kMaxImageSide || rawHeight == 0 || rawHeight < -kMaxImageSide ||
      rawHeight > kMaxImageSide) {
    return E_FAIL;
  }
  const bool topDown = rawHeight < 0;
  const std::int32_t height = topDown ? -rawHeight : rawHeight;
  if (compression == kBiBitfields) {
    // The masks follow a 40-byte header; larger headers carry them at the same place.
    if (bits != 32 || kFileHeader + 40 + 12 > size) return E_FAIL;
    const std::uint8_t* masks = info + 40;
    if (U32(masks) != 0x00FF0000 || U32(masks + 4) != 0x0000FF00 || U32(masks + 8) != 0x000000FF) {
      return E_FAIL;
    }
    // Only a header of 56 bytes or more holds a fourth mask, at offset 52.
    if (infoSize >= 56 && U32(masks + 12) != 0xFF000000 && U32(masks + 12) != 0) return E_FAIL;
  } else if (compression != kBiRgb) {
    return E_FAIL;
  }
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits take 9 bytes, stored as 12.
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits / 8 + 3) / 4 * 4;
  const std::uint64_t need = static_cast<std::uint64_t>(dataOffset) + stride * height;
  if (dataOffset < kFileHeader + infoSize || need > size) return E_FAIL;
  if (!FitsLimits(width, height, limits)) return kImageTooLarge;

  try {
    out.argb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  } catch (const std::bad_alloc&) {
    out = DecodedImage{};
    return E_OUTOFMEMORY;
  }
  out.width = width;
  out.height = height;
  bool anyAlpha = false;
  const std::uint32_t step = bits / 8;
  for (std::int32_t row = 0; row < height; ++row) {
    // Bottom-up files store the last row first: with height 3, output row 0 comes from file row 2.
    const std::int32_t fileRow = topDown ? row : height - 1 - row;
    const std::uint8_t* src = bytes + dataOffset + stride * static_cast<std::uint64_t>(fileRow);
    std::uint32_t* dst = out.argb.data() + static_cast<std::size_t>(row) * width;
    for (std::int32_t x = 0; x < width; ++x, src += step) {
      // A 24-bit pixel has no fourth byte; src[3] would belong to the next pixel or lie past the
      // data.
      const std::uint32_t alpha = bits == 32 ? src[3] : 0xFF;
      anyAlpha = anyAlpha || alpha != 0;
      dst[x] = alpha << 24 | static_cast<std::uint32_t>(src[2]) << 16 |
               static_cast<std::uint32_t>(src[1]) << 8 | src[0];
    }
  }
  // Many writers leave the fourth byte of 32-bit images at zero: such an image is opaque.
  if (!anyAlpha) {
    for (std::uint32_t& pixel : out.argb) pixel |= 0xFF000000u;
  }
  return S_OK;
}

}  // namespace trelm::engine
