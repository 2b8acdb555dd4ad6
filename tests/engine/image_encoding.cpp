/*
 * Turns arrays of 0xAARRGGBB pixels into PNG and JPEG files held in memory, and takes PNG files
 * apart into chunks and puts them together again. EncodePng and EncodeJpeg lay out the rows in
 * vectors first, then hand plain pointers to WritePng and WriteJpeg, which make the library calls
 * and report failure as false; the encoders turn that into an exception. ReadPngChunks and
 * WritePngChunks work on the finished bytes without libpng, so a chunk can be altered between the
 * two and written with its old checksum or a new one.
 */
#include "tests/engine/image_encoding.h"

#include <png.h>
#include <zlib.h>

#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <csetjmp>
#include <map>
#include <stdexcept>

namespace trelm::enginetest {
namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Needed although it does nothing: given a null flush function, libpng falls back to its own,
// which would treat the output vector as a FILE.
void NoFlush(png_structp) {}

// The rows and the palette are made before; nothing in this frame has a destructor, so libpng's
// jump on an error leaves nothing behind.
bool WritePng(std::vector<std::uint8_t>* out, std::int32_t width, std::int32_t height,
              int colourType, int bitDepth, bool interlaced, png_bytepp rows,
              const png_color* palette, int paletteSize, const png_byte* alphas, int alphaCount) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Covers both failures, since info is also null when png is; destroying a null png does nothing.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // With no error function given, libpng reports an error by jumping here, so this must be set
  // before the calls below that can fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  // The io pointer is the output vector, which AppendBytes gets back through png_get_io_ptr.
  png_set_write_fn(png, out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               bitDepth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The palette goes before tRNS, whose entries are alphas for the palette entries of the same
  // index.
  if (palette) png_set_PLTE(png, info, palette, paletteSize);
  if (alphas) png_set_tRNS(png, info, alphas, alphaCount, nullptr);
  png_write_info(png, info);
  // Takes the full rows even for an interlaced file: png_write_image runs the Adam7 passes itself.
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::uint8_t Channel(std::uint32_t argb, int shift) {
  return static_cast<std::uint8_t>((argb >> shift) & 0xFF);
}

// The manager must stay the first member: libjpeg knows only its address, and JpegFail casts that
// back to the whole struct to reach the jump buffer.
struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// libjpeg expects error_exit not to return, and its default ends the process; jumping back to
// WriteJpeg lets a failed encode become an exception in EncodeJpeg.
[[noreturn]] void JpegFail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

bool WriteJpeg(unsigned char** buffer, unsigned long* size, std::int32_t width, std::int32_t height,
               int components, J_COLOR_SPACE space, JSAMPARRAY rows, const JpegOptions& options,
               jpeg_scan_info* script, int scriptScans) {
  jpeg_compress_struct info{};
  JpegFailure failure{};
  info.err = jpeg_std_error(&failure.manager);
  // Set after jpeg_std_error, which fills in the default handlers and would overwrite it.
  failure.manager.error_exit = JpegFail;
  // The jump can come as early as jpeg_create_compress; info is zeroed above, so destroying it
  // then is still valid.
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = space;
  // Chooses the file's colour space and tables from in_color_space, so that must be set before,
  // and the changes below must come after or they would be reset.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, options.quality, TRUE);
  // The default for colour halves the chroma resolution in both directions; factors of 1 keep a
  // sample of every component for each pixel.
  for (int c = 0; c < info.num_components; ++c) {
    info.comp_info[c].h_samp_factor = 1;
    info.comp_info[c].v_samp_factor = 1;
  }
  if (options.progressive) jpeg_simple_progression(&info);
  // Replaces the scans of jpeg_simple_progression if both are asked for. Only the pointer is kept,
  // so the script must outlive the compression; EncodeJpeg owns it.
  if (script) {
    info.scan_info = script;
    info.num_scans = scriptScans;
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = rows[info.next_scanline];
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

std::vector<std::uint8_t> EncodePng(std::int32_t width, std::int32_t height,
                                    const std::vector<std::uint32_t>& argb, PngKind kind,
                                    bool interlaced) {
  int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  int bitDepth = 8;
  // Bytes per pixel in a row rather than channels: Rgba16 has 8, four samples of two bytes.
  int channels = 4;
  switch (kind) {
    case PngKind::Rgba8:
      break;
    case PngKind::Rgb8:
      colourType = PNG_COLOR_TYPE_RGB;
      channels = 3;
      break;
    case PngKind::Grey8:
      colourType = PNG_COLOR_TYPE_GRAY;
      channels = 1;
      break;
    case PngKind::GreyAlpha8:
      colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
      channels = 2;
      break;
    case PngKind::Palette:
      colourType = PNG_COLOR_TYPE_PALETTE;
      channels = 1;
      break;
    case PngKind::Rgba16:
      bitDepth = 16;
      channels = 8;
      break;
  }
  std::vector<png_color> palette;
  std::vector<png_byte> alphas;
  std::map<std::uint32_t, png_byte> index;
  const auto w = static_cast<std::size_t>(width);
  std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(height),
                                          std::vector<png_byte>(w * channels));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    png_byte* row = rows[y].data();
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t p = argb[y * w + x];
      const std::uint8_t a = Channel(p, 24), r = Channel(p, 16), g = Channel(p, 8),
                         b = Channel(p, 0);
      switch (kind) {
        case PngKind::Rgba8:
          row[4 * x] = r, row[4 * x + 1] = g, row[4 * x + 2] = b, row[4 * x + 3] = a;
          break;
        case PngKind::Rgb8:
          row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
          break;
        case PngKind::Grey8:
          row[x] = g;
          break;
        case PngKind::GreyAlpha8:
          row[2 * x] = g, row[2 * x + 1] = a;
          break;
        case PngKind::Palette: {
          // Looked up by the whole pixel, so one colour with two alphas takes two entries. Indices
          // follow first appearance: pixels A, B, A give 0, 1, 0. palette and alphas grow
          // together, which keeps their indices matched.
          auto found = index.find(p);
          if (found == index.end()) {
            if (palette.size() == 256) throw std::invalid_argument("more than 256 colours");
            found = index.emplace(p, static_cast<png_byte>(palette.size())).first;
            palette.push_back(png_color{r, g, b});
            alphas.push_back(a);
          }
          row[x] = found->second;
          break;
        }
        case PngKind::Rgba16:
          for (int c = 0; c < 4; ++c) {
            const std::uint8_t v = c == 0 ? r : c == 1 ? g : c == 2 ? b : a;
            // Doubling the byte scales 0..255 exactly onto 0..65535 (0xAB becomes 0xABAB), and
            // equal halves make the byte order irrelevant.
            row[8 * x + 2 * c] = v;
            row[8 * x + 2 * c + 1] = v;
          }
          break;
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  std::vector<std::uint8_t> out;
  // Kinds other than Palette leave both vectors empty, and the null pointers then keep PLTE and
  // tRNS out of the file.
  if (!WritePng(&out, width, height, colourType, bitDepth, interlaced, pointers.data(),
                palette.empty() ? nullptr : palette.data(), static_cast<int>(palette.size()),
                alphas.empty() ? nullptr : alphas.data(), static_cast<int>(alphas.size()))) {
    throw std::runtime_error("libpng could not write the test image");
  }
  return out;
}

std::vector<std::uint8_t> EncodeJpeg(std::int32_t width, std::int32_t height,
                                     const std::vector<std::uint32_t>& rgb,
                                     const JpegOptions& options) {
  // grey wins if both grey and cmyk are set.
  const int components = options.grey ? 1 : options.cmyk ? 4 : 3;
  const J_COLOR_SPACE space = options.grey ? JCS_GRAYSCALE : options.cmyk ? JCS_CMYK : JCS_RGB;
  const auto w = static_cast<std::size_t>(width);
  std::vector<std::vector<JSAMPLE>> rows(static_cast<std::size_t>(height),
                                         std::vector<JSAMPLE>(w * components));
  for (std::size_t y = 0; y < rows.size(); ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::uint32_t p = rgb[y * w + x];
      JSAMPLE* s = rows[y].data() + x * components;
      if (options.grey) {
        s[0] = Channel(p, 8);
      } else if (options.cmyk) {
        // Adobe's CMYK is stored inverted: a stored value of 255 is no ink. With C = 255 - R
        // (and K = 0) the stored values are R, G, B, 255.
        s[0] = Channel(p, 16), s[1] = Channel(p, 8), s[2] = Channel(p, 0), s[3] = 255;
      } else {
        s[0] = Channel(p, 16), s[1] = Channel(p, 8), s[2] = Channel(p, 0);
      }
    }
  }
  std::vector<JSAMPROW> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  std::vector<jpeg_scan_info> script;
  // The scans name component 0 alone, hence a script for grey. With acBits = 2 each coefficient k
  // gets three scans with (Ah, Al) of (0, 2), (2, 1) and (1, 0), so 1 + 63 * 3 = 190 in all.
  if (options.acBits >= 0) {
    script.push_back(jpeg_scan_info{1, {0}, 0, 0, 0, 0});
    for (int k = 1; k <= 63; ++k) {
      script.push_back(jpeg_scan_info{1, {0}, k, k, 0, options.acBits});
      for (int bit = options.acBits; bit > 0; --bit) {
        script.push_back(jpeg_scan_info{1, {0}, k, k, bit, bit - 1});
      }
    }
  }
  // Starting from null and 0 makes jpeg_mem_dest allocate the buffer with malloc, hence the free
  // below rather than delete.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  const bool ok =
      WriteJpeg(&buffer, &size, width, height, components, space, pointers.data(), options,
                script.empty() ? nullptr : script.data(), static_cast<int>(script.size()));
  std::vector<std::uint8_t> out;
  if (ok) out.assign(buffer, buffer + size);
  std::free(buffer);
  if (!ok) throw std::runtime_error("libjpeg could not write the test image");
  return out;
}

// Each byte is widened before shifting, as a byte of 0x80 or more shifted by 24 would not fit an
// int. A position outside the vector throws std::out_of_range.
std::uint32_t BigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at)) << 24 |
         static_cast<std::uint32_t>(bytes.at(at + 1)) << 16 |
         static_cast<std::uint32_t>(bytes.at(at + 2)) << 8 | bytes.at(at + 3);
}

void PutBigEndian32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The checksum runs over the type and then the data, not the length field; the second call
// continues from the first one's result. The type must have four characters.
std::uint32_t PngCrc(const std::string& type, const std::vector<std::uint8_t>& data) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  return static_cast<std::uint32_t>(crc);
}

std::vector<PngChunk> ReadPngChunks(const std::vector<std::uint8_t>& png) {
  std::vector<PngChunk> chunks;
  // Skips the signature without checking it.
  std::size_t at = 8;
  // 12 is the size of a chunk without data: length, type and CRC, 4 bytes each. An IHDR with 13
  // bytes of data at 8 puts the next chunk at 8 + 12 + 13 = 33. Fewer than 12 bytes at the end are
  // ignored.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = BigEndian32(png, at);
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(png.data() + at + 4), 4);
    chunk.data.assign(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    chunk.crc = BigEndian32(png, at + 8 + length);
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  return chunks;
}

std::vector<std::uint8_t> WritePngChunks(const std::vector<PngChunk>& chunks, bool fixCrc) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const PngChunk& chunk : chunks) {
    const std::size_t at = out.size();
    out.resize(at + 8);
    // The length comes from the data as it is now, so a chunk whose data was resized still has a
    // matching length; only the CRC can be left stale, with fixCrc false.
    PutBigEndian32(out, at, static_cast<std::uint32_t>(chunk.data.size()));
    std::copy(chunk.type.begin(), chunk.type.end(),
              out.begin() + static_cast<std::ptrdiff_t>(at + 4));
    out.insert(out.end(), chunk.data.begin(), chunk.data.end());
    out.resize(out.size() + 4);
    PutBigEndian32(out, out.size() - 4, fixCrc ? PngCrc(chunk.type, chunk.data) : chunk.crc);
  }
  return out;
}

std::vector<std::uint32_t> TestPicture(std::int32_t width, std::int32_t height, bool withAlpha) {
  std::vector<std::uint32_t> pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // Runs from 0 to 255 across the row: a width of 5 gives 0, 63, 127, 191, 255. The max avoids
      // dividing by zero for a width of 1, where red is 0; green does the same down the columns.
      const std::uint32_t r = static_cast<std::uint32_t>(x * 255 / std::max(1, width - 1));
      const std::uint32_t g = static_cast<std::uint32_t>(y * 255 / std::max(1, height - 1));
      // Wraps instead of ending at 255: x + y = 36 gives 252, 37 gives 3. Alpha wraps likewise and
      // starts at 0, so the top left pixel is fully transparent when withAlpha is set.
      const std::uint32_t b = static_cast<std::uint32_t>((x + y) * 7 % 256);
      const std::uint32_t a = withAlpha ? static_cast<std::uint32_t>((x * 3 + y * 5) % 256) : 255;
      pixels.push_back(a << 24 | r << 16 | g << 8 | b);
    }
  }
  return pixels;
}

}  // namespace trelm::enginetest
