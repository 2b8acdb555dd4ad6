#include "engine/image/png_reader.h"

#if defined(TRELM_IMAGE_CODECS)
#include <png.h>
#endif

#include <bit>
#include <cstring>
#include <new>

namespace trelm::engine {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

#if defined(TRELM_IMAGE_CODECS)
// PNG_FORMAT_BGRA puts the bytes B, G, R, A in memory: 0xAARRGGBB in a little-endian word.
static_assert(std::endian::native == std::endian::little);

// Frees libpng's reading state on every way out.
struct ImageGuard {
  png_image* image;
  ~ImageGuard() { png_image_free(image); }
};
#endif

}  // namespace

bool LooksLikePng(const std::uint8_t* bytes, std::size_t size) {
  return bytes && size >= sizeof kSignature &&
         std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

HRESULT ReadPng(const std::uint8_t* bytes, std::size_t size, const DecodeLimits& limits,
                DecodedImage& out) {
  out = DecodedImage{};
  if (!LooksLikePng(bytes, size)) return E_FAIL;
#if !defined(TRELM_IMAGE_CODECS)
  (void)limits;
  return E_FAIL;
#else
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ImageGuard guard{&image};
  // libpng reports its own failures, out of memory among them, only as a message.
  if (!png_image_begin_read_from_memory(&image, bytes, size)) return E_FAIL;
  if (!FitsLimits(image.width, image.height, limits)) return kImageTooLarge;
  image.format = PNG_FORMAT_BGRA;
  // A 16-bit file without gamma information is taken as sRGB, as the files of image editors
  // are, not as linear light (libpng's own assumption). Read when the pixels are.
  image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  try {
    out.argb.resize(static_cast<std::size_t>(image.width) * image.height);
  } catch (const std::bad_alloc&) {
    out = DecodedImage{};
    return E_OUTOFMEMORY;
  }
  if (!png_image_finish_read(&image, nullptr, out.argb.data(), 0, nullptr)) {
    out = DecodedImage{};
    return E_FAIL;
  }
  out.width = static_cast<std::int32_t>(image.width);
  out.height = static_cast<std::int32_t>(image.height);
  return S_OK;
#endif
}

}  // namespace trelm::engine
