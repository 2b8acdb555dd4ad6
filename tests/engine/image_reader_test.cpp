// The image readers: PNG and JPEG in the forms that designers and cameras deliver, recognised by
// content, and refused when damaged, cut short, too large or hostile.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <string>

#include "engine/image/image_decoder.h"
#include "engine/image/jpeg_reader.h"
#include "engine/image/png_reader.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/image_encoding.h"

namespace trelm::enginetest {
namespace {

using engine::DecodedImage;
using engine::DecodeImage;
using engine::DecodeLimits;

// Compares the two ARGB values byte by byte, alpha included, and keeps the largest gap. 0xFF102030
// against 0xFF122030 gives 2.
int Difference(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // The casts to int come before the subtraction because an unsigned difference would wrap for a
    // smaller first value, turning 1 - 2 into a huge number.
    worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                     static_cast<int>((b >> shift) & 0xFF)));
  }
  return worst;
}

// The largest difference of any channel of any pixel.
int WorstDifference(const DecodedImage& image, const std::vector<std::uint32_t>& expected) {
  // The loop runs over `expected`, so `image.argb` must hold at least as many pixels. Callers
  // check the decode result before they get here.
  int worst = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    worst = std::max(worst, Difference(image.argb[i], expected[i]));
  return worst;
}

TEST(PngReader, ReadsEveryColourTypeExactly) {
  const std::int32_t w = 13, h = 7;  // odd sizes: partial interlace passes, unpadded rows
  const std::vector<std::uint32_t> rgba = TestPicture(w, h, true);
  std::vector<std::uint32_t> opaque = TestPicture(w, h, false);
  std::vector<std::uint32_t> grey, greyAlpha, fewColours;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    // Grey is taken from the green channel and repeated in all three, so the expected pixel has
    // the same form as a decoded grey one.
    const std::uint32_t g = (rgba[i] >> 8) & 0xFF;
    grey.push_back(0xFF000000u | g << 16 | g << 8 | g);
    greyAlpha.push_back((rgba[i] & 0xFF000000u) | g << 16 | g << 8 | g);
    // Three colours cycle: fully transparent, half transparent and opaque. As 13 % 3 is 1, the
    // pattern shifts by one column from row to row, so a row offset error shows up.
    fewColours.push_back(i % 3 == 0 ? 0x00000000u : i % 3 == 1 ? 0x80FF2040u : 0xFF10E0A0u);
  }
  struct Case {
    const char* what;
    PngKind kind;
    bool interlaced;
    // A reference, so the vectors above must outlive the table.
    const std::vector<std::uint32_t>& pixels;
  };
  const Case cases[] = {
      {"RGBA", PngKind::Rgba8, false, rgba},
      {"RGBA interlaced", PngKind::Rgba8, true, rgba},
      {"RGB", PngKind::Rgb8, false, opaque},
      {"grey", PngKind::Grey8, false, grey},
      {"grey with alpha, interlaced", PngKind::GreyAlpha8, true, greyAlpha},
      {"palette with transparency", PngKind::Palette, false, fewColours},
      {"16 bits per channel", PngKind::Rgba16, false, rgba},
  };
  for (const Case& c : cases) {
    const auto bytes = EncodePng(w, h, c.pixels, c.kind, c.interlaced);
    DecodedImage image;
    // Stops the test on failure, because the comparison below indexes `image.argb`.
    ASSERT_EQ(DecodeImage(bytes.data(), bytes.size(), DecodeLimits{}, image), S_OK) << c.what;
    EXPECT_EQ(image.width, w) << c.what;
    EXPECT_EQ(image.height, h) << c.what;
    // Straight alpha comes back as written; fully transparent pixels may lose their colour.
    for (std::size_t i = 0; i < c.pixels.size(); ++i) {
      if ((c.pixels[i] >> 24) == 0) {
        EXPECT_EQ(image.argb[i] >> 24, 0u) << c.what << " pixel " << i;
      } else {
        // PNG is lossless, so nothing but equality will do. A detour through premultiplied colour
        // would fail for faint pixels: at alpha 1, a premultiplied channel can only be 0 or 1.
        ASSERT_EQ(image.argb[i], c.pixels[i]) << c.what << " pixel " << i;
      }
    }
  }
}

TEST(JpegReader, ReadsBaselineProgressiveGreyAndCmyk) {
  // In blocks of 8 pixels, 37 is 4 blocks and 5 pixels, and 19 is 2 blocks and 3 pixels.
  const std::int32_t w = 37, h = 19;  // partial blocks at the right and bottom
  const std::vector<std::uint32_t> picture = TestPicture(w, h, false);
  std::vector<std::uint32_t> grey;
  for (const std::uint32_t p : picture) {
    // The grey cases below still pass the coloured `picture` to EncodeJpeg, so this choice of the
    // green channel has to agree with the grey the encoder makes from it.
    const std::uint32_t g = (p >> 8) & 0xFF;
    grey.push_back(0xFF000000u | g << 16 | g << 8 | g);
  }
  struct Case {
    const char* what;
    JpegOptions options;
    const std::vector<std::uint32_t>& expected;
    // The largest step by which a channel may be off, since JPEG is lossy even at quality 100.
    // Grey is held to less, as it goes through no colour conversion.
    int tolerance;  // of quality 100 without subsampling
  };
  // The options are positional. The last number raises the scan count: 6 stands for 442 scans here
  // and 8 for 568 in the refusal test, so the reader's limit must stay between those two for both
  // tests to pass.
  const Case cases[] = {
      {"baseline", {}, picture, 8},
      {"progressive", {100, true}, picture, 8},
      {"grey", {100, false, true}, grey, 3},
      {"Adobe CMYK", {100, false, false, true}, picture, 8},
      {"progressive grey", {100, true, true}, grey, 3},
      {"progressive, 442 scans (within the limit)", {100, true, true, false, 6}, grey, 3},
  };
  for (const Case& c : cases) {
    const auto bytes = EncodeJpeg(w, h, picture, c.options);
    DecodedImage image;
    ASSERT_EQ(DecodeImage(bytes.data(), bytes.size(), DecodeLimits{}, image), S_OK) << c.what;
    ASSERT_EQ(image.width, w) << c.what;
    ASSERT_EQ(image.height, h) << c.what;
    EXPECT_LE(WorstDifference(image, c.expected), c.tolerance) << c.what;
    // JPEG carries no alpha, so each pixel must come out fully opaque. WorstDifference alone would
    // let alpha be off by the tolerance.
    for (const std::uint32_t p : image.argb) ASSERT_EQ(p >> 24, 0xFFu) << c.what;
  }
}

TEST(ImageDecoder, RecognisesTheFormatByContentAlone) {
  const auto picture = TestPicture(4, 3, false);
  const auto png = EncodePng(4, 3, picture, PngKind::Rgb8);
  const auto jpeg = EncodeJpeg(4, 3, picture);
  const auto bmp = MakeBmp(4, 3, picture, 24, false);
  EXPECT_EQ(engine::FormatOf(png.data(), png.size()), engine::ImageFormat::Png);
  EXPECT_EQ(engine::FormatOf(jpeg.data(), jpeg.size()), engine::ImageFormat::Jpeg);
  EXPECT_EQ(engine::FormatOf(bmp.data(), bmp.size()), engine::ImageFormat::Bmp);
  // One loop serves all three formats, so the tolerance has to be the one JPEG needs, although PNG
  // and BMP are lossless.
  for (const auto* bytes : {&png, &jpeg, &bmp}) {
    DecodedImage image;
    ASSERT_EQ(DecodeImage(bytes->data(), bytes->size(), DecodeLimits{}, image), S_OK);
    EXPECT_EQ(image.width, 4);
    EXPECT_LE(WorstDifference(image, picture), 8);
  }
  // What is no image of a known format, or only its signature.
  const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
  const std::string text = "photos/guest.jpg";
  // The first entry is an empty file, whose data() may be null, so the decoder has to look at the
  // size before it reads a byte.
  const std::vector<std::vector<std::uint8_t>> others = {
      {},
      std::vector<std::uint8_t>(gif.begin(), gif.end()),
      std::vector<std::uint8_t>(text.begin(), text.end()),
      std::vector<std::uint8_t>(png.begin(), png.begin() + 8),
      std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 3),
      {'B', 'M'},
  };
  for (const auto& bytes : others) {
    DecodedImage image;
    EXPECT_EQ(DecodeImage(bytes.data(), bytes.size(), DecodeLimits{}, image), E_FAIL)
        << bytes.size() << " bytes";
    // A refusal must leave no pixels behind, not even part of a picture.
    EXPECT_TRUE(image.argb.empty());
  }
}

// A PNG with its IHDR changed by `patch` (and its CRC made right again unless `breakCrc`).
std::vector<std::uint8_t> PatchedHeader(const std::vector<std::uint8_t>& png, std::uint32_t width,
                                        std::uint32_t height) {
  auto chunks = ReadPngChunks(png);
  // IHDR data starts with the width at offset 0 and the height at offset 4, both big-endian. The
  // compressed image data stays that of the original picture.
  PutBigEndian32(chunks[0].data, 0, width);
  PutBigEndian32(chunks[0].data, 4, height);
  // With the checksum made right again, a refusal comes from the dimensions and not from a CRC
  // error.
  return WritePngChunks(chunks, true);
}

TEST(PngReader, RefusesDamagedAndHostileFiles) {
  const auto picture = TestPicture(16, 16, true);
  const auto good = EncodePng(16, 16, picture, PngKind::Rgba8);
  const auto chunks = ReadPngChunks(good);
  // The cases below edit `chunks[0]` as the header, so the order is checked first.
  ASSERT_EQ(chunks.front().type, "IHDR");
  std::size_t idat = 0;
  while (chunks[idat].type != "IDAT") ++idat;

  // Works on a copy, so each case starts from the good file and the index `idat` stays valid.
  // Without `fixCrc` the stored checksums are written as they are, which lets a case damage the
  // checksum itself.
  auto withChunks = [&](auto change, bool fixCrc) {
    auto copy = chunks;
    change(copy);
    return WritePngChunks(copy, fixCrc);
  };
  // A tiny file whose IDAT inflates to far more than its header allows: the image data of a
  // 16 x 16 picture followed by a megabyte of zeros, compressed.
  std::vector<std::uint8_t> inflated(16 * (1 + 16 * 4) + (1 << 20), 0);
  // compressBound gives the worst-case size, so compress cannot run out of room. compress then
  // sets `deflatedSize` to the length really used, and the buffer is cut to that below.
  std::vector<std::uint8_t> deflated(compressBound(static_cast<uLong>(inflated.size())));
  uLongf deflatedSize = static_cast<uLongf>(deflated.size());
  ASSERT_EQ(compress(deflated.data(), &deflatedSize, inflated.data(),
                     static_cast<uLong>(inflated.size())),
            Z_OK);
  deflated.resize(deflatedSize);

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    HRESULT expected;
  };
  // The cuts follow the chunk layout: 33 bytes are the 8 of the signature and the 25 of the IHDR
  // chunk, and the last 12 are the empty end chunk. Offsets 8 and 9 of IHDR hold bit depth and
  // colour type. For the overlong data, the picture needs 16 * (1 + 64) = 1040 bytes, and the
  // megabyte after it must be ignored. 16385 x 16 would take only about 1 MiB decoded, so that
  // case tests the side length, while 16384 x 16384 would take 1 GiB.
  const Case cases[] = {
      {"cut in the signature", std::vector<std::uint8_t>(good.begin(), good.begin() + 5), E_FAIL},
      {"cut after the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 33), E_FAIL},
      {"cut in the image data", std::vector<std::uint8_t>(good.begin(), good.end() - 30), E_FAIL},
      {"no end chunk (the picture is whole)",
       std::vector<std::uint8_t>(good.begin(), good.end() - 12), S_OK},
      {"wrong header checksum", withChunks([](auto& c) { c[0].crc ^= 1; }, false), E_FAIL},
      {"wrong image data checksum", withChunks([&](auto& c) { c[idat].crc ^= 0x80; }, false),
       E_FAIL},
      {"image data bytes flipped",
       withChunks([&](auto& c) { c[idat].data[c[idat].data.size() / 2] ^= 0x55; }, true), E_FAIL},
      {"no image data",
       withChunks([&](auto& c) { c.erase(c.begin() + static_cast<std::ptrdiff_t>(idat)); }, true),
       E_FAIL},
      {"width 0", PatchedHeader(good, 0, 16), E_FAIL},
      {"bit depth 7", withChunks([](auto& c) { c[0].data[8] = 7; }, true), E_FAIL},
      {"colour type 5", withChunks([](auto& c) { c[0].data[9] = 5; }, true), E_FAIL},
      {"more image data than the header says",
       withChunks([&](auto& c) { c[idat].data = deflated; }, true), S_OK},
      {"16385 pixels wide", PatchedHeader(good, 16385, 16), engine::kImageTooLarge},
      {"2^31 - 1 pixels high", PatchedHeader(good, 16, 0x7FFFFFFF), E_FAIL},
      {"16384 x 16384 declared", PatchedHeader(good, 16384, 16384), engine::kImageTooLarge},
  };
  for (const Case& c : cases) {
    DecodedImage image;
    // Calls the reader directly, so that even the file cut in its signature reaches it without
    // format recognition in between.
    EXPECT_EQ(engine::ReadPng(c.bytes.data(), c.bytes.size(), DecodeLimits{}, image), c.expected)
        << c.what;
    if (c.expected != S_OK) {
      EXPECT_TRUE(image.argb.empty()) << c.what;
      EXPECT_EQ(image.width, 0) << c.what;
    } else {
      EXPECT_EQ(image.width, 16) << c.what;
      EXPECT_EQ(image.height, 16) << c.what;
    }
  }
}

TEST(JpegReader, RefusesDamagedAndHostileFiles) {
  const auto picture = TestPicture(32, 32, false);
  const auto good = EncodeJpeg(32, 32, picture);
  const auto progressive = EncodeJpeg(32, 32, picture, {90, true});
  // The start-of-frame marker's height and width fields.
  auto frame = [](std::vector<std::uint8_t> bytes, std::uint16_t width, std::uint16_t height) {
    // Starts after the two-byte start marker. The bound keeps the writes up to `i + 8` inside the
    // file.
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
      // 0xC0 marks a baseline frame and 0xC2 a progressive one. Two marker bytes, two length bytes
      // and one precision byte come before the height, hence offset 5, with the width at 7. Both
      // are big-endian: 16385 is written as 0x40, 0x01.
      if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
        bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
        bytes[i + 6] = static_cast<std::uint8_t>(height);
        bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
        bytes[i + 8] = static_cast<std::uint8_t>(width);
        break;
      }
    }
    return bytes;
  };
  // Bytes that belong to no marker segment, after the first segment.
  auto withStrayBytes = [&](std::vector<std::uint8_t> bytes) {
    // The segment length at bytes 4 and 5 counts itself but not the marker before it. A length of
    // 16 therefore ends the segment at offset 20, where the next marker begins.
    const std::size_t end = 4 + (static_cast<std::size_t>(bytes[4]) << 8 | bytes[5]);
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), {0x12, 0x34, 0x56});
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    HRESULT expected;
  };
  // Unlike a PNG without its end chunk, a JPEG without its two-byte end marker is refused. The
  // progressive file cut in half matters because its early scans already describe a coarse version
  // of the whole picture, which must not be accepted as the image. The `frame` cases change only
  // the declared size and leave the scan data alone.
  const Case cases[] = {
      {"start marker only", {0xFF, 0xD8, 0xFF}, E_FAIL},
      {"cut in the headers", std::vector<std::uint8_t>(good.begin(), good.begin() + 100), E_FAIL},
      {"cut in the scan",
       std::vector<std::uint8_t>(good.begin(),
                                 good.begin() + static_cast<std::ptrdiff_t>(good.size() * 3 / 4)),
       E_FAIL},
      {"no end marker", std::vector<std::uint8_t>(good.begin(), good.end() - 2), E_FAIL},
      {"progressive, cut between scans",
       std::vector<std::uint8_t>(
           progressive.begin(),
           progressive.begin() + static_cast<std::ptrdiff_t>(progressive.size() / 2)),
       E_FAIL},
      {"stray bytes between markers", withStrayBytes(good), E_FAIL},
      {"65500 x 65500 declared", frame(good, 65500, 65500), engine::kImageTooLarge},
      {"65535 x 65535 declared (beyond the format)", frame(good, 65535, 65535), E_FAIL},
      {"16385 pixels wide", frame(good, 16385, 32), engine::kImageTooLarge},
      {"width 0", frame(good, 0, 32), E_FAIL},
      {"568 scans (a decompression bomb)", EncodeJpeg(32, 32, picture, {100, true, true, false, 8}),
       E_FAIL},
  };
  for (const Case& c : cases) {
    DecodedImage image;
    EXPECT_EQ(engine::ReadJpeg(c.bytes.data(), c.bytes.size(), DecodeLimits{}, image), c.expected)
        << c.what;
    // No case in this table succeeds, so the check needs no condition as it does for PNG.
    EXPECT_TRUE(image.argb.empty()) << c.what;
  }
}

TEST(ImageDecoder, HoldsEveryReaderToTheByteBudget) {
  // 64 x 64 pixels take 16 KiB decoded: one byte short of that is refused before decoding.
  const auto picture = TestPicture(64, 64, true);
  // JPEG cannot store the picture's alpha, which does not matter here, as only status and size
  // limits are checked.
  const std::vector<std::vector<std::uint8_t>> files = {EncodePng(64, 64, picture, PngKind::Rgba8),
                                                        EncodeJpeg(64, 64, picture),
                                                        MakeBmp(64, 64, picture, 32, false)};
  for (const auto& bytes : files) {
    DecodedImage image;
    DecodeLimits limits;
    // 64 * 64 * 4 - 1 is 16383 bytes. The other limits keep their defaults, so the byte budget
    // alone decides.
    limits.maxBytes = 64 * 64 * 4 - 1;
    EXPECT_EQ(DecodeImage(bytes.data(), bytes.size(), limits, image), engine::kImageTooLarge);
    EXPECT_TRUE(image.argb.empty());
    // Twice the decoded size, 32 KiB, must be enough for each reader. Whether exactly 16 KiB would
    // do is left open. The same `image` is used again, so a refused call must not spoil the next
    // one.
    limits.maxBytes = 64 * 64 * 4 * 2;
    EXPECT_EQ(DecodeImage(bytes.data(), bytes.size(), limits, image), S_OK);
  }
}

}  // namespace
}  // namespace trelm::enginetest
