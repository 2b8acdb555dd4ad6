// PNG files written from BGRA rows in either order and read back, checked against the engine's
// own reader; the kinds the test reader refuses.
#include "engine/image/png_file.h"

#include <gtest/gtest.h>

#include "engine/image/png_reader.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/image_encoding.h"
#include "tests/support/temp_files.h"

namespace trelm::enginetest {
namespace {

using engine::BgraRows;
using engine::PngAlpha;

// `argb` (top row first) as BGRA bytes, bottom row first when `bottomUp`.
std::vector<std::uint8_t> Bgra(const std::vector<std::uint32_t>& argb, std::int32_t width,
                               std::int32_t height, bool bottomUp) {
  std::vector<std::uint8_t> bytes;
  for (std::int32_t row = 0; row < height; ++row) {
    // For a bottom-up buffer of height 5, row 0 takes picture row 4 and row 4 takes picture row 0.
    const std::int32_t y = bottomUp ? height - 1 - row : row;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t p = argb[static_cast<std::size_t>(y) * width + x];
      // Shifting from the low byte upwards gives blue, green, red, alpha whatever the byte order
      // of the host: 0x80FF0010 becomes 10 00 FF 80.
      for (int shift : {0, 8, 16, 24}) bytes.push_back(static_cast<std::uint8_t>(p >> shift));
    }
  }
  return bytes;
}

TEST(PngFile, WritesRowsInEitherOrderAndReadsThemBack) {
  testsupport::TempDir dir;
  // Unequal sides make a swapped width and height show up in the size checks below.
  const std::int32_t w = 7, h = 5;
  const std::vector<std::uint32_t> picture = TestPicture(w, h, true);
  struct Case {
    const char* name;
    bool bottomUp;
    PngAlpha alpha;
  };
  const Case cases[] = {
      {"top row first, RGBA", false, PngAlpha::Keep},
      {"bottom row first, RGBA", true, PngAlpha::Keep},
      {"bottom row first, RGB", true, PngAlpha::Drop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes = Bgra(picture, w, h, c.bottomUp);
    const std::ptrdiff_t stride = std::ptrdiff_t{w} * 4;
    // The pointer names the picture's top row and the stride leads to the row below it. With 7 x 5
    // pixels a row is 28 bytes, so the bottom-up buffer starts at byte 112, its last row, and
    // steps by -28.
    const BgraRows rows{c.bottomUp ? bytes.data() + stride * (h - 1) : bytes.data(), w, h,
                        c.bottomUp ? -stride : stride};
    const std::string path = Utf8(dir.File("picture.png"));
    ASSERT_TRUE(engine::WritePngFile(path, rows, c.alpha));

    std::vector<std::uint32_t> expected = picture;
    // Without an alpha channel in the file both readers report opaque pixels. The colour bits stay
    // as they were, so dropping alpha must not blend or multiply them.
    if (c.alpha == PngAlpha::Drop) {
      for (std::uint32_t& p : expected) p |= 0xFF000000u;
    }
    // The engine's reader, an independent decoder of the file.
    const std::vector<std::uint8_t> file = testsupport::ReadFile(dir.File("picture.png"));
    engine::DecodedImage decoded;
    ASSERT_EQ(engine::ReadPng(file.data(), file.size(), {}, decoded), S_OK);
    EXPECT_EQ(decoded.width, w);
    EXPECT_EQ(decoded.height, h);
    EXPECT_EQ(decoded.argb, expected);

    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> read;
    // ReadPngFile returns BGRA bytes with the top row first, whichever order the file was written
    // from, so the expected bytes are built with `bottomUp` false.
    ASSERT_TRUE(engine::ReadPngFile(path, width, height, read));
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(read, Bgra(expected, w, h, false));
  }
}

TEST(PngFile, RefusesWhatItDoesNotWriteOrRead) {
  testsupport::TempDir dir;
  const std::vector<std::uint32_t> picture = TestPicture(4, 4, true);
  const std::vector<std::uint8_t> bytes = Bgra(picture, 4, 4, false);
  // A width of 0 is refused, and so is a path whose folder does not exist: the writer does not
  // create folders.
  EXPECT_FALSE(engine::WritePngFile(Utf8(dir.File("empty.png")), BgraRows{bytes.data(), 0, 4, 0}));
  EXPECT_FALSE(engine::WritePngFile(Utf8(dir.File("no-folder") / "x.png"),
                                    BgraRows{bytes.data(), 4, 4, 16}));

  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
  };
  // The first half still holds the PNG signature, so the refusal has to come from the missing rest
  // and not from the opening bytes.
  std::vector<std::uint8_t> cut = EncodePng(4, 4, picture, PngKind::Rgba8);
  cut.resize(cut.size() / 2);
  // The first four are refused for their kind, the last two for damaged or foreign content.
  const Case cases[] = {
      {"grey", EncodePng(4, 4, picture, PngKind::Grey8)},
      {"palette", EncodePng(4, 4, TestPicture(4, 4, false), PngKind::Palette)},
      {"16 bits", EncodePng(4, 4, picture, PngKind::Rgba16)},
      {"interlaced", EncodePng(4, 4, picture, PngKind::Rgba8, true)},
      {"cut short", cut},
      {"not a PNG", {'B', 'M', 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::WriteFile(dir.File("kind.png"), c.file);
    std::int32_t width = 0, height = 0;
    std::vector<std::uint8_t> read;
    EXPECT_FALSE(engine::ReadPngFile(Utf8(dir.File("kind.png")), width, height, read));
  }
  // A missing file is reported by the return value, like an unreadable one.
  std::int32_t width = 0, height = 0;
  std::vector<std::uint8_t> read;
  EXPECT_FALSE(engine::ReadPngFile(Utf8(dir.File("missing.png")), width, height, read));
}

}  // namespace
}  // namespace trelm::enginetest
