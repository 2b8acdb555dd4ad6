// Placing an image in a box and resampling it onto pixels: the three fits with their
// alignments, bilinear enlargement, area-averaged reduction without aliasing, premultiplied
// filtering and partly covered edge pixels.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/image/image_placement.h"

namespace trelm::enginetest {
namespace {

using engine::DecodedImage;
using engine::ImageFit;
using engine::ImageRect;
using engine::PixelRect;
using engine::PlacedImage;

DecodedImage Image(std::int32_t width, std::int32_t height, std::vector<std::uint32_t> argb) {
  DecodedImage image;
  image.width = width;
  image.height = height;
  image.argb = std::move(argb);
  return image;
}

TEST(ImagePlacement, CoverContainAndStretchWithTheirAlignments) {
  // A 200 x 100 image in the box (10, 20)-(110, 120) (100 x 100).
  const ImageRect box{10, 20, 110, 120};
  struct Case {
    ImageFit fit;
    double alignX, alignY;
    ImageRect expected;
  };
  const Case cases[] = {
      // Cover: scaled to the box's height (200 x 100 -> 200 x 100), overflowing left and right.
      {ImageFit::Cover, 0.5, 0.5, {-40, 20, 160, 120}},
      {ImageFit::Cover, 0, 0.5, {10, 20, 210, 120}},
      {ImageFit::Cover, 1, 0, {-90, 20, 110, 120}},
      // Contain: scaled to the box's width (100 x 50), the rest above and below.
      {ImageFit::Contain, 0.5, 0.5, {10, 45, 110, 95}},
      {ImageFit::Contain, 0.5, 0, {10, 20, 110, 70}},
      {ImageFit::Contain, 0, 1, {10, 70, 110, 120}},
      // Stretch: the box itself; alignment has no part.
      {ImageFit::Stretch, 0, 1, {10, 20, 110, 120}},
  };
  for (const Case& c : cases) {
    const ImageRect placed = engine::PlaceInBox(200, 100, box, c.fit, c.alignX, c.alignY);
    EXPECT_DOUBLE_EQ(placed.left, c.expected.left) << static_cast<int>(c.fit) << " " << c.alignX;
    EXPECT_DOUBLE_EQ(placed.top, c.expected.top) << static_cast<int>(c.fit) << " " << c.alignY;
    EXPECT_DOUBLE_EQ(placed.right, c.expected.right) << static_cast<int>(c.fit);
    EXPECT_DOUBLE_EQ(placed.bottom, c.expected.bottom) << static_cast<int>(c.fit);
  }
}

TEST(ImagePlacement, OnlyThePixelsNeededAreMade) {
  const ImageRect placed{-40.5, 20, 160, 120.25};
  const PixelRect all = engine::PlacedPixels(placed, PixelRect{-1000, -1000, 1000, 1000});
  EXPECT_EQ(all, (PixelRect{-41, 20, 160, 121}));
  const PixelRect canvas = engine::PlacedPixels(placed, PixelRect{0, 0, 100, 50});
  EXPECT_EQ(canvas, (PixelRect{0, 20, 100, 50}));
  EXPECT_EQ(engine::PlacedPixels(placed, PixelRect{200, 0, 300, 50}), PixelRect{});
  EXPECT_EQ(engine::PlacedPixels(ImageRect{5, 5, 5, 9}, PixelRect{0, 0, 10, 10}), PixelRect{});
}

TEST(ImageResample, OneToOneKeepsEveryPixel) {
  const DecodedImage image =
      Image(3, 2, {0xFFFF0000, 0x80FFFFFF, 0x00123456, 0xFF000000, 0x40204080, 0xFF00FF00});
  PlacedImage placed;
  ASSERT_EQ(engine::ResampleImage(image, ImageRect{5, 7, 8, 9}, PixelRect{0, 0, 20, 20}, placed),
            S_OK);
  EXPECT_EQ(placed.left, 5);
  EXPECT_EQ(placed.top, 7);
  ASSERT_EQ(placed.width, 3);
  ASSERT_EQ(placed.height, 2);
  for (std::size_t i = 0; i < image.argb.size(); ++i) {
    const std::uint32_t p = image.argb[i];
    const double a = (p >> 24) / 255.0;
    const IntermediatePixel& got = placed.pixels[i];
    // Premultiplied on the 0..0x7FFF scale, within rounding.
    EXPECT_NEAR(got.alpha, a * 32767, 1) << i;
    EXPECT_NEAR(got.c2, ((p >> 16) & 0xFF) / 255.0 * a * 32767, 1) << i;
    EXPECT_NEAR(got.c1, ((p >> 8) & 0xFF) / 255.0 * a * 32767, 1) << i;
    EXPECT_NEAR(got.c0, (p & 0xFF) / 255.0 * a * 32767, 1) << i;
  }
}

TEST(ImageResample, EnlargesBilinearly) {
  // Black and white side by side, doubled: pixel centres at 0.25, 0.75, 1.25, 1.75 of the
  // source give 0, 0.25, 0.75, 1 (the edge pixels extended).
  const DecodedImage image = Image(2, 1, {0xFF000000, 0xFFFFFFFF});
  PlacedImage placed;
  ASSERT_EQ(engine::ResampleImage(image, ImageRect{0, 0, 4, 2}, PixelRect{0, 0, 4, 2}, placed),
            S_OK);
  ASSERT_EQ(placed.width, 4);
  const double expected[] = {0, 0.25, 0.75, 1};
  for (int row = 0; row < 2; ++row) {
    for (int i = 0; i < 4; ++i) {
      const IntermediatePixel& p = placed.pixels[static_cast<std::size_t>(row * 4 + i)];
      EXPECT_EQ(p.alpha, 0x7FFF);
      EXPECT_NEAR(p.c1, expected[i] * 32767, 1) << i;
    }
  }
}

TEST(ImageResample, FiltersPremultipliedSoTransparentPixelsLendNoColour) {
  // Opaque red beside fully transparent green: halfway between, half-transparent red, no green.
  const DecodedImage image = Image(2, 1, {0xFFFF0000, 0x0000FF00});
  PlacedImage placed;
  ASSERT_EQ(engine::ResampleImage(image, ImageRect{0, 0, 4, 1}, PixelRect{0, 0, 4, 1}, placed),
            S_OK);
  for (const IntermediatePixel& p : placed.pixels) {
    EXPECT_EQ(p.c1, 0);
    EXPECT_EQ(p.c2, p.alpha);  // red as opaque as the pixel
  }
  EXPECT_NEAR(placed.pixels[1].alpha, 0.75 * 32767, 1);
  EXPECT_NEAR(placed.pixels[2].alpha, 0.25 * 32767, 1);
}

TEST(ImageResample, ShrinksByAreaAverageWithoutAliasing) {
  // A 1-pixel checkerboard of 1000 x 1000 into 50 x 50: every target pixel averages 400 source
  // pixels, half black, half white. Point sampling would give all black or all white.
  std::vector<std::uint32_t> checks(1000 * 1000);
  for (std::size_t y = 0; y < 1000; ++y) {
    for (std::size_t x = 0; x < 1000; ++x)
      checks[y * 1000 + x] = (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
  }
  const DecodedImage image = Image(1000, 1000, checks);
  PlacedImage placed;
  ASSERT_EQ(engine::ResampleImage(image, ImageRect{0, 0, 50, 50}, PixelRect{0, 0, 50, 50}, placed),
            S_OK);
  for (const IntermediatePixel& p : placed.pixels) {
    ASSERT_NEAR(p.alpha, 32767, 1);
    ASSERT_NEAR(p.c0, 16384, 40);
  }
  // Stripes of 3 pixels (black, black, white) into a third of the width: each target pixel
  // covers one stripe period exactly.
  std::vector<std::uint32_t> stripes(300);
  for (std::size_t x = 0; x < 300; ++x) stripes[x] = x % 3 == 2 ? 0xFFFFFFFF : 0xFF000000;
  ASSERT_EQ(engine::ResampleImage(Image(300, 1, stripes), ImageRect{0, 0, 100, 1},
                                  PixelRect{0, 0, 100, 1}, placed),
            S_OK);
  for (const IntermediatePixel& p : placed.pixels) ASSERT_NEAR(p.c1, 32767 / 3.0, 2);
}

TEST(ImageResample, EdgePixelsGetThePartTheImageCovers) {
  // An opaque white 2 x 2 image placed on (0.5, 0.25)-(2.5, 2.25): the outer pixels are covered
  // by a half or a quarter in each direction.
  const DecodedImage image = Image(2, 2, std::vector<std::uint32_t>(4, 0xFFFFFFFF));
  PlacedImage placed;
  ASSERT_EQ(engine::ResampleImage(image, ImageRect{0.5, 0.25, 2.5, 2.25}, PixelRect{0, 0, 10, 10},
                                  placed),
            S_OK);
  ASSERT_EQ(placed.width, 3);
  ASSERT_EQ(placed.height, 3);
  const double columns[] = {0.5, 1, 0.5};
  const double rows[] = {0.75, 1, 0.25};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      const IntermediatePixel& p = placed.pixels[static_cast<std::size_t>(j * 3 + i)];
      EXPECT_NEAR(p.alpha, columns[i] * rows[j] * 32767, 2) << i << "," << j;
      EXPECT_EQ(p.c0, p.alpha);
    }
  }
}

TEST(ImageResample, MakesOnlyTheNeededPixelsOfAHugePlacement) {
  // A 4 x 4 image covering a box a million pixels wide: only the 10 x 10 pixels asked for.
  const DecodedImage image = Image(4, 4, std::vector<std::uint32_t>(16, 0xFF336699));
  PlacedImage placed;
  ASSERT_EQ(engine::ResampleImage(image, ImageRect{-500000, -500000, 500000, 500000},
                                  PixelRect{0, 0, 10, 10}, placed),
            S_OK);
  EXPECT_EQ(placed.width, 10);
  EXPECT_EQ(placed.height, 10);
  EXPECT_EQ(placed.pixels.size(), 100u);
  for (const IntermediatePixel& p : placed.pixels) EXPECT_NEAR(p.c2, 0x33 / 255.0 * 32767, 1);
}

}  // namespace
}  // namespace trelm::enginetest
