/*
 * Recognises an image by its bytes and hands them, with the limits, to the reader of that format,
 * whose result goes back unchanged.
 */
#include "engine/image/image_decoder.h"

#include "engine/image/bmp_reader.h"
#include "engine/image/jpeg_reader.h"
#include "engine/image/png_reader.h"

namespace trelm::engine {

ImageFormat FormatOf(const std::uint8_t* bytes, std::size_t size) {
  if (LooksLikePng(bytes, size)) return ImageFormat::Png;
  if (LooksLikeJpeg(bytes, size)) return ImageFormat::Jpeg;
  if (LooksLikeBmp(bytes, size)) return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

HRESULT DecodeImage(const std::uint8_t* bytes, std::size_t size, const DecodeLimits& limits,
                    DecodedImage& out) {
  switch (FormatOf(bytes, size)) {
    case ImageFormat::Png:
      return ReadPng(bytes, size, limits, out);
    case ImageFormat::Jpeg:
      return ReadJpeg(bytes, size, limits, out);
    case ImageFormat::Bmp:
      return ReadBmp(bytes, size, limits, out);
    case ImageFormat::Unknown:
      break;
  }
  // No reader has run on this path, so an image left in out by an earlier call is cleared here.
  out = DecodedImage{};
  return E_FAIL;
}

}  // namespace trelm::engine
