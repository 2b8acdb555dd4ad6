// libjpeg-turbo as the engine decodes photos: a compress and decompress round trip through
// memory (sizes that are not whole blocks, chroma subsampled), and data that is not a JPEG
// failing through the caller's error handler instead of ending the process.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A computed RGB gradient is compressed into memory, decompressed and compared sample by sample,
// while a second test hands plain text to the same decompressor. Both helpers connect their
// ErrorManager and arm setjmp before they create the libjpeg object, so a fatal error at any later
// step lands in a branch that destroys the object and reports failure as an empty vector or false.
// At 45 by 30 neither side is a multiple of 8, which leaves partial blocks at the right and bottom
// edges.
constexpr int kWidth = 45, kHeight = 30;

struct ErrorManager {
  // Has to stay the first member: libjpeg keeps only a pointer to it, and ErrorExit casts that
  // pointer back to the whole struct.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The text is formatted before the jump because
// the setjmp branch in Decompress reads it from the struct.
void ErrorExit(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  info->err->format_message(info, errors->message);
  std::longjmp(errors->jump, 1);
}

std::vector<unsigned char> Gradient() {
  std::vector<unsigned char> rgb(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = &rgb[(y * kWidth + x) * 3];
      // Dividing by kWidth - 1 makes the last column reach 255; column 22 gives 22 * 255 / 44 =
      // 127.
      p[0] = static_cast<unsigned char>(x * 255 / (kWidth - 1));
      p[1] = static_cast<unsigned char>(y * 255 / (kHeight - 1));
      p[2] = 128;
    }
  }
  return rgb;
}

std::vector<unsigned char> Compress(const std::vector<unsigned char>& rgb) {
  jpeg_compress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  unsigned char* data = nullptr;
  unsigned long size = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(data);
    return {};
  }
  jpeg_create_compress(&info);
  // With a null buffer the library allocates one with malloc. The final pointer and size are valid
  // only after jpeg_finish_compress, hence the copy at the end, followed by free.
  jpeg_mem_dest(&info, &data, &size);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes afterwards
  // because this call sets its own.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(&rgb[info.next_scanline * kWidth * 3]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<unsigned char> result(data, data + size);
  std::free(data);
  return result;
}

// Decompresses to RGB; false with the library's message when it fails.
bool Decompress(const std::vector<unsigned char>& jpeg, std::vector<unsigned char>& rgb, int& width,
                int& height, std::string& message) {
  jpeg_decompress_struct info{};
  ErrorManager errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = ErrorExit;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    message = errors.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // Must stand between reading the header, which picks a default, and starting, which computes the
  // output dimensions. It also makes output_components 3, matching the row stride below.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  rgb.assign(static_cast<size_t>(width) * height * info.output_components, 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = &rgb[static_cast<size_t>(info.output_scanline) * width * 3];
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

TEST(LibJpeg, RoundTripStaysCloseToTheOriginal) {
  const std::vector<unsigned char> rgb = Gradient();
  const std::vector<unsigned char> jpeg = Compress(rgb);
  ASSERT_GT(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);

  std::vector<unsigned char> decoded;
  int width = 0, height = 0;
  std::string message;
  ASSERT_TRUE(Decompress(jpeg, decoded, width, height, message)) << message;
  ASSERT_EQ(width, kWidth);
  ASSERT_EQ(height, kHeight);
  ASSERT_EQ(decoded.size(), rgb.size());
  int worst = 0;
  long total = 0;
  for (size_t i = 0; i < rgb.size(); ++i) {
    const int d = std::abs(int(decoded[i]) - int(rgb[i]));
    worst = std::max(worst, d);
    total += d;
  }
  // The gradient has 45 * 30 * 3 = 4050 samples, so the differences may add up to 8100, and no
  // single one may exceed 12.
  EXPECT_LE(worst, 12);
  EXPECT_LE(total, static_cast<long>(rgb.size()) * 2);  // on average within 2 levels
}

TEST(LibJpeg, DataThatIsNotAJpegFailsThroughTheErrorHandler) {
  const std::string text = "not a JPEG file at all";
  std::vector<unsigned char> decoded;
  int width = 0, height = 0;
  std::string message;
  EXPECT_FALSE(Decompress(std::vector<unsigned char>(text.begin(), text.end()), decoded, width,
                          height, message));
  EXPECT_NE(message.find("Not a JPEG file"), std::string::npos) << message;
}

}  // namespace
