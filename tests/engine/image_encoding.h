// Image files for the tests: bitmaps written here (bmp_encoding.cpp), PNG and JPEG written with
// libpng and libjpeg-turbo (the libraries the readers use, but their writing halves; these only
// where the build has them, image_encoding.cpp), and the chunk surgery that makes damaged PNG
// files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelm::enginetest {

// A BMP of `width` x `height` (pixels given top row first as 0xAARRGGBB), `bits` 24 or 32,
// stored bottom-up unless `topDown`.
std::vector<std::uint8_t> MakeBmp(std::int32_t width, std::int32_t height,
                                  const std::vector<std::uint32_t>& argb, int bits, bool topDown);

enum class PngKind {
  Rgba8,       // colour type 6, 8 bits
  Rgb8,        // colour type 2 (no alpha: opaque)
  Grey8,       // colour type 0 (the green channel of the pixels)
  GreyAlpha8,  // colour type 4
  Palette,     // colour type 3 with a tRNS chunk (at most 256 distinct pixels)
  Rgba16,      // colour type 6, 16 bits (each byte doubled)
};

// A PNG of `width` x `height` pixels given top row first as straight 0xAARRGGBB.
std::vector<std::uint8_t> EncodePng(std::int32_t width, std::int32_t height,
                                    const std::vector<std::uint32_t>& argb, PngKind kind,
                                    bool interlaced = false);

struct JpegOptions {
  int quality = 100;
  bool progressive = false;
  bool grey = false;  // one component, from the green channel
  bool cmyk = false;  // four components, Adobe's inverted CMYK with its APP14 marker
  // 0 or more: a progressive scan script (for `grey`) of the DC, then each AC coefficient on its
  // own, first from this bit and then one refinement per bit below it: 1 + 63 * (acBits + 1)
  // scans. -1: the library's own script.
  int acBits = -1;
};

// A JPEG (4:4:4, no chroma subsampling) of opaque pixels 0x..RRGGBB, top row first. For `cmyk`
// each pixel's RGB is written as the inks C = 255 - R, M = 255 - G, Y = 255 - B, K = 0.
std::vector<std::uint8_t> EncodeJpeg(std::int32_t width, std::int32_t height,
                                     const std::vector<std::uint32_t>& rgb,
                                     const JpegOptions& options = {});

// A PNG's chunks: 8-byte signature, then {length, type, data, CRC} each.
struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
  std::uint32_t crc = 0;  // as read; WritePngChunks writes it, or a correct one when `fixCrc`
};
std::vector<PngChunk> ReadPngChunks(const std::vector<std::uint8_t>& png);
std::vector<std::uint8_t> WritePngChunks(const std::vector<PngChunk>& chunks, bool fixCrc);
std::uint32_t PngCrc(const std::string& type, const std::vector<std::uint8_t>& data);

// The big-endian 32-bit value at `at`, and writing one.
std::uint32_t BigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at);
void PutBigEndian32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value);

// Deterministic test pictures: smooth colour ramps with alpha (RGBA) or opaque.
std::vector<std::uint32_t> TestPicture(std::int32_t width, std::int32_t height, bool withAlpha);

}  // namespace trelm::enginetest
