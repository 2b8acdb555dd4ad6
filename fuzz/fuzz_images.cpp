// Fuzz target fuzz-images: bytes as an image file, read as the engine reads its files (the format
// recognised by content: PNG, JPEG, BMP), then, when they decode, resampled into a small box as
// an image fill would be (the last byte chooses the fit, the alignment and the box).
//
// The byte budget is the fuzzer's, far below the engine's, so that a declared size cannot make
// it spend its time allocating; the 16384-pixel side limit is the engine's own.
#include <cstddef>
#include <cstdint>

#include "engine/image/image_decoder.h"
#include "engine/image/image_placement.h"
#include "fuzz/fuzz_check.h"

namespace {

using trelm::engine::DecodedImage;

constexpr std::size_t kBudget = std::size_t{16} << 20;

void CheckPlaced(const trelm::engine::PlacedImage& placed) {
  FUZZ_CHECK(placed.pixels.size() ==
             static_cast<std::size_t>(placed.width) * static_cast<std::size_t>(placed.height));
  for (const IntermediatePixel& p : placed.pixels) {
    FUZZ_CHECK(p.alpha <= 0x7FFF && p.c0 <= p.alpha && p.c1 <= p.alpha && p.c2 <= p.alpha);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trelm::engine::DecodeLimits limits;
  limits.maxBytes = kBudget;
  DecodedImage image;
  const HRESULT hr = trelm::engine::DecodeImage(data, size, limits, image);
  if (hr != S_OK) {
    FUZZ_CHECK(hr == E_FAIL || hr == trelm::engine::kImageTooLarge || hr == E_OUTOFMEMORY);
    FUZZ_CHECK(image.argb.empty() && image.width == 0 && image.height == 0);
    return 0;
  }
  FUZZ_CHECK(image.width >= 1 && image.width <= trelm::engine::kMaxImageSide);
  FUZZ_CHECK(image.height >= 1 && image.height <= trelm::engine::kMaxImageSide);
  FUZZ_CHECK(image.argb.size() ==
             static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  FUZZ_CHECK(image.bytes() <= kBudget);

  const std::uint8_t choice = data[size - 1];
  const auto fit = static_cast<trelm::engine::ImageFit>(choice % 3);
  const double align = (choice >> 2 & 3) / 3.0;
  const double side = 1 + (choice >> 4) * 5.25;  // 1 to 79.75 pixels, fractions included
  const trelm::engine::ImageRect box{0.5, 0.25, 0.5 + side, 0.25 + side * 0.75};
  const trelm::engine::ImageRect placed =
      trelm::engine::PlaceInBox(image.width, image.height, box, fit, align, 1 - align);
  trelm::engine::PlacedImage out;
  const trelm::engine::PixelRect needed{0, 0, 81, 81};
  if (trelm::engine::ResampleImage(image, placed, needed, out) == S_OK) CheckPlaced(out);
  return 0;
}
