// Where an image goes in a box (cover, contain or stretch, with an alignment), and the image
// resampled onto the whole pixels it covers there, premultiplied in the intermediate buffer's
// format, ready to be composited pixel for pixel.
//
// Filtering is chosen per axis: where the image is enlarged, bilinear interpolation between the
// four nearest source pixels (pixel centres at half-integers, the edge pixels extended); where it
// is shrunk, the area average of the source pixels under each target pixel (an exact box
// prefilter, so a 4000-pixel photo in a 200-pixel circle does not alias). Colour is filtered
// premultiplied, so transparent pixels lend no colour to their neighbours. A target pixel that the
// image's rectangle covers in part (its edge falls inside the pixel) gets that part of the
// image's opacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/image/decoded_image.h"
#include "render/pixel_formats.h"

namespace trelm::engine {

enum class ImageFit : std::int32_t {
  Cover = 0,    // the whole box covered, the image's proportions kept, the overflow cut off
  Contain = 1,  // the whole image inside the box, its proportions kept
  Stretch = 2,  // the image scaled to the box, each axis on its own
};

struct ImageRect {
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  friend bool operator==(const ImageRect&, const ImageRect&) = default;
};

// The rectangle the image of `width` x `height` pixels takes when placed in `box`. Cover and
// contain keep the image's proportions and put the difference between image and box in the ratio
// `alignX` : 1 - `alignX` on the left and right (0: flush left, 0.5: centred, 1: flush right),
// `alignY` likewise above and below; stretch fills the box exactly.
ImageRect PlaceInBox(std::int32_t width, std::int32_t height, const ImageRect& box, ImageFit fit,
                     double alignX, double alignY);

// An image resampled onto whole pixels: pixel (left + i, top + j) of some grid is
// pixels[j * width + i].
struct PlacedImage {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<IntermediatePixel> pixels;
  bool opaque = false;  // every pixel of full alpha

  std::size_t bytes() const { return pixels.size() * sizeof(IntermediatePixel); }
};

// The pixel rectangle [left, right) x [top, bottom) of a grid.
struct PixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The whole pixels of `placed`, within `needed`, that the image's rectangle `placed` touches: the
// part of `needed` the image covers. Empty (width or height 0) when they do not meet.
PixelRect PlacedPixels(const ImageRect& placed, const PixelRect& needed);

// Resamples `image`, placed at `placed` (in the grid's pixel units), onto the pixels of
// PlacedPixels(placed, needed). The result holds width x height pixels; S_OK, or E_OUTOFMEMORY
// with `out` empty.
HRESULT ResampleImage(const DecodedImage& image, const ImageRect& placed, const PixelRect& needed,
                      PlacedImage& out);

}  // namespace trelm::engine
