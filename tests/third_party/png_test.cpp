// libpng (and zlib under it) as the engine reads and writes images: a round trip through memory,
// and damaged data refused through libpng's error path.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A computed RGBA pattern is written and read back with libpng's simplified png_image calls, which
// return zero on failure instead of needing a jump. PNG is lossless, so the round trip demands
// equality. The damage test reuses the same encoder and changes one byte of its output.
constexpr png_uint_32 kWidth = 33, kHeight = 17;

std::vector<unsigned char> Pattern() {
  std::vector<unsigned char> pixels(kWidth * kHeight * 4);
  for (png_uint_32 y = 0; y < kHeight; ++y) {
    for (png_uint_32 x = 0; x < kWidth; ++x) {
      unsigned char* p = &pixels[(y * kWidth + x) * 4];
      p[0] = static_cast<unsigned char>(x * 7);
      p[1] = static_cast<unsigned char>(y * 13);
      // Only this channel wraps: 32 * 16 = 512 is stored as 0, while the others stay within a
      // byte.
      p[2] = static_cast<unsigned char>(x * y);
      p[3] = static_cast<unsigned char>(255 - x);
    }
  }
  return pixels;
}

std::vector<unsigned char> Encode(const std::vector<unsigned char>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer the call only reports the size needed; the second call writes. A row stride
  // of 0 means tightly packed rows.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<unsigned char> encoded(size);
  if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) {
    return {};
  }
  encoded.resize(size);
  return encoded;
}

// Decodes to RGBA; false with libpng's message when the data is refused.
bool Decode(const std::vector<unsigned char>& encoded, std::vector<unsigned char>& pixels,
            std::string& message) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  bool ok = png_image_begin_read_from_memory(&image, encoded.data(), encoded.size()) != 0;
  if (ok) {
    // The output format is chosen after the header has been read, since PNG_IMAGE_SIZE needs the
    // width and height found there. The fill shows up pixels left unwritten: Pattern's alpha never
    // falls below 223, so 0xA5 cannot match.
    image.format = PNG_FORMAT_RGBA;
    pixels.assign(PNG_IMAGE_SIZE(image), 0xA5);
    ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
  }
  message = image.message;
  png_image_free(&image);
  return ok;
}

TEST(LibPng, RoundTripThroughMemoryKeepsEveryPixel) {
  const std::vector<unsigned char> pixels = Pattern();
  const std::vector<unsigned char> encoded = Encode(pixels);
  ASSERT_GT(encoded.size(), 8u);
  EXPECT_EQ(png_sig_cmp(encoded.data(), 0, 8), 0);
  std::vector<unsigned char> decoded;
  std::string message;
  ASSERT_TRUE(Decode(encoded, decoded, message)) << message;
  EXPECT_EQ(decoded, pixels);
}

TEST(LibPng, DamagedImageDataIsRefused) {
  std::vector<unsigned char> encoded = Encode(Pattern());
  const unsigned char tag[] = {'I', 'D', 'A', 'T'};
  auto idat = std::search(encoded.begin(), encoded.end(), std::begin(tag), std::end(tag));
  ASSERT_LT(idat + 8, encoded.end());
  // Offset 6 skips the four tag letters and the two-byte zlib header.
  idat[6] ^= 0x55;  // inside the compressed data: the chunk's CRC no longer matches
  std::vector<unsigned char> decoded;
  std::string message;
  EXPECT_FALSE(Decode(encoded, decoded, message));
  EXPECT_FALSE(message.empty());
}

}  // namespace
