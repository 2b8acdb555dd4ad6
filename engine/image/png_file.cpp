/*
 * Saves BGRA pixels as a PNG file and loads such a file back through libpng. The public functions
 * own what needs a destructor, the open file and the row pointers, and pass plain pointers to
 * WriteRows and ReadRows. Those two set the jump target and release libpng's structs on each way
 * out, so an error jump skips no cleanup.
 */
#include "engine/image/png_file.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace trelm::engine {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors by longjmp, so these frames hold no object with a destructor; the row
// pointers are made before.
bool WriteRows(std::FILE* file, png_uint_32 width, png_uint_32 height, png_bytepp rows,
               PngAlpha alpha) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Info is also null when png could not be created, so one test covers both failures.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // A libpng error in any call below returns here a second time with a nonzero value.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8,
               alpha == PngAlpha::Keep ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_set_bgr(png);
  // The rows hold four bytes a pixel but the file three; without this libpng would take the rows
  // as packed triples.
  if (alpha == PngAlpha::Drop) png_set_filler(png, 0, PNG_FILLER_AFTER);  // left out
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool ReadRows(std::FILE* file, std::int32_t& width, std::int32_t& height,
              std::vector<std::uint8_t>& bgra, std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  // Other kinds would not unpack to the four bytes a pixel that the buffer below is laid out for.
  if ((type != PNG_COLOR_TYPE_RGB && type != PNG_COLOR_TYPE_RGB_ALPHA) ||
      png_get_bit_depth(png, info) != 8 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_bgr(png);
  if (type == PNG_COLOR_TYPE_RGB) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  // The caller's outputs change from here on, so after a later error they hold a size and
  // incomplete pixels; they count only when true is returned.
  width = static_cast<std::int32_t>(png_get_image_width(png, info));
  height = static_cast<std::int32_t>(png_get_image_height(png, info));
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // The vectors are the caller's: nothing here needs unwinding if libpng jumps.
  bgra.assign(stride * static_cast<std::size_t>(height), 0);
  rows.resize(static_cast<std::size_t>(height));
  for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = bgra.data() + y * stride;
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels fails too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool WritePngFile(const std::string& path, const BgraRows& image, PngAlpha alpha) {
  if (!image.top || image.width <= 0 || image.height <= 0) return false;
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    // The offset is signed: with a stride of -400, row 2 starts 800 bytes before top.
    rows[y] = const_cast<png_bytep>(image.top + static_cast<std::ptrdiff_t>(y) * image.stride);
  }
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  // Flushing here lets a full disk show as false; FileCloser ignores what fclose returns.
  return WriteRows(file.get(), static_cast<png_uint_32>(image.width),
                   static_cast<png_uint_32>(image.height), rows.data(), alpha) &&
         std::fflush(file.get()) == 0;
}

bool ReadPngFile(const std::string& path, std::int32_t& width, std::int32_t& height,
                 std::vector<std::uint8_t>& bgra) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  std::vector<png_bytep> rows;
  return ReadRows(file.get(), width, height, bgra, rows);
}

}  // namespace trelm::engine
