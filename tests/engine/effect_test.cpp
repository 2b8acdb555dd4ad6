// The effect layer: the mode number's two parts, the image overlay and underlay from a BMP, and
// the drop shadow with its parameters from the engine storage.
#include <gtest/gtest.h>

#include <functional>

#include "engine/effect/effect_layer.h"
#include "engine/image/bmp_reader.h"
#include "platform/bstr.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_files.h"
#if defined(TRELM_IMAGE_CODECS)
#include "tests/engine/image_encoding.h"
#endif

namespace trelm::enginetest {
namespace {

// The length is passed explicitly, so the BSTR takes its size from the wide string and not from a
// search for a terminator. Callers keep the result in a named Bstr, because get() only lends the
// pointer to the engine call.
Bstr PathBstr(const std::filesystem::path& path) {
  const WideString wide = testsupport::ToWide(path);
  return Bstr(SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size())));
}

// Draws in place on what the canvas already holds. Target, buffer and byte count all come from the
// same canvas, so they cannot disagree.
HRESULT Effect(IRenderEngine* engine, GuardedCanvas& canvas, BSTR path, LONG mode) {
  return engine->RenderEffectLayer(canvas.Draw(), canvas.Buffer(), canvas.ByteCount(), path, mode);
}

TEST(EffectMode, LowPartIsTheKindHighPartTheStrength) {
  // The mode numbers the system can send: sums of 0,1,2,3,5,4 and 0,16,32,48,80,64.
  struct Case {
    std::int32_t mode;
    engine::EffectKind kind;
    std::uint32_t strength;
  };
  // Mode 49 is 48 + 1: the low four bits give 1, Overlay, and the next four give 3, so the
  // strength is 3 * 32767 / 5 = 19660 in integer division. A high part of 0 means full strength,
  // not none, and so does one above 5, as in 96 + 1. Low parts without a kind, such as 6 or the 15
  // of mode -1, give None.
  const Case cases[] = {
      {0, engine::EffectKind::None, 0x7FFF},
      {1, engine::EffectKind::Overlay, 0x7FFF},
      {2, engine::EffectKind::DropShadow, 0x7FFF},
      {3, engine::EffectKind::ShadowAndOverlay, 0x7FFF},
      {4, engine::EffectKind::Glow, 0x7FFF},
      {5, engine::EffectKind::Underlay, 0x7FFF},
      {16 + 2, engine::EffectKind::DropShadow, 0x7FFF / 5},
      {48 + 1, engine::EffectKind::Overlay, 3 * 0x7FFF / 5},
      {80 + 5, engine::EffectKind::Underlay, 0x7FFF},
      {64, engine::EffectKind::None, 4 * 0x7FFF / 5},
      {6, engine::EffectKind::None, 0x7FFF},
      {-1, engine::EffectKind::None, 0x7FFF},
      {96 + 1, engine::EffectKind::Overlay, 0x7FFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::EffectKindOf(c.mode), c.kind) << c.mode;
    EXPECT_EQ(engine::EffectStrength(c.mode), c.strength) << c.mode;
  }
}

// The expected pixels are the same top-down list for both row orders, so a bottom-up file has to
// be flipped while it is read. At 24 bits a row of 3 pixels takes 9 bytes padded to 12, which also
// puts the row padding to the test.
TEST(BmpReader, ReadsBothRowOrdersAndBothDepths) {
  const std::vector<std::uint32_t> pixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                             0xFFFFFFFF, 0xFF102030, 0xFF405060};
  for (const int bits : {24, 32}) {
    for (const bool topDown : {false, true}) {
      const auto bytes = MakeBmp(3, 2, pixels, bits, topDown);
      engine::DecodedImage image;
      ASSERT_EQ(engine::ReadBmp(bytes.data(), bytes.size(), engine::DecodeLimits{}, image), S_OK);
      EXPECT_EQ(image.width, 3);
      EXPECT_EQ(image.height, 2);
      // A 32-bit image with all alpha bytes set keeps them; 24-bit is opaque.
      EXPECT_EQ(image.argb, pixels) << bits << " " << topDown;
    }
  }
  // 32 bits with every alpha byte zero: opaque.
  const auto bytes = MakeBmp(1, 1, {0x00123456}, 32, false);
  engine::DecodedImage image;
  ASSERT_EQ(engine::ReadBmp(bytes.data(), bytes.size(), engine::DecodeLimits{}, image), S_OK);
  EXPECT_EQ(image.argb[0], 0xFF123456u);
}

TEST(BmpReader, RefusesWhatItCannotRead) {
  // The valid file from which the refused cases below are made, each by one change. A 24-bit row
  // of 2 pixels takes 6 bytes padded to 8, so cutting one byte off the end removes only padding,
  // and the reader must refuse even that.
  const auto good = MakeBmp(2, 2, {1, 2, 3, 4}, 24, false);
  // Works on a fresh copy of the good file, so patches do not add up. The value is written byte
  // for byte, low byte first as BMP stores numbers: {0x01, 0x40, 0, 0} is 16385. Offset plus value
  // length must stay within the file, since the copy does not grow it.
  auto patched = [&](std::size_t offset, std::vector<std::uint8_t> value) {
    auto bytes = good;
    std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"no signature", patched(0, {'X', 'M'})},
      {"header cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 40)},
      {"pixels cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
      {"16 bits per pixel", patched(28, {16, 0})},
      {"run-length compressed", patched(30, {1, 0, 0, 0})},
      {"width 0", patched(18, {0, 0, 0, 0})},
      {"width beyond the limit", patched(18, {0x01, 0x40, 0, 0})},
      {"height 0", patched(22, {0, 0, 0, 0})},
      {"height beyond the limit", patched(22, {0x01, 0x40, 0, 0})},
      {"info header of 12 bytes", patched(14, {12, 0, 0, 0})},
      {"pixel data offset inside the headers", patched(10, {20, 0, 0, 0})},
      {"pixel data offset beyond the file", patched(10, {0xFF, 0xFF, 0, 0})},
      {"two planes", patched(26, {2, 0})},
      {"bit fields on 24 bits", patched(30, {3, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    engine::DecodedImage image;
    EXPECT_EQ(engine::ReadBmp(c.bytes.data(), c.bytes.size(), engine::DecodeLimits{}, image),
              E_FAIL)
        << c.what;
    // A refused file must leave no pixels behind, so a caller cannot take up a half-decoded image.
    EXPECT_TRUE(image.argb.empty()) << c.what;
  }
}

// GoogleTest builds a new fixture object for each test, so every test has its own directory object
// and can reuse names such as blue.bmp.
class EffectTest : public ::testing::Test {
 protected:
  testsupport::TempDir m_dir;
};

TEST_F(EffectTest, OverlayDrawsTheImageScaledOverTheCanvas) {
  // 2 x 2 image (red, green / blue, half-transparent white) over a 4 x 4 canvas.
  const auto bmp = MakeBmp(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF}, 32, false);
  testsupport::WriteFile(m_dir.File("fx.bmp"), bmp);
  Bstr path = PathBstr(m_dir.File("fx.bmp"));
  GuardedCanvas canvas(4, 4);
  auto engine = NewEngine();
  ASSERT_EQ(Effect(engine.Get(), canvas, path.get(), 1), S_OK);
  // The image is stretched to the canvas, so each source pixel covers a 2 x 2 block. The checks
  // show the channel order: c2 is red, c1 green and c0 blue, with 0x7FFF as full value.
  EXPECT_EQ(canvas.At(0, 0).c2, 0x7FFF);
  EXPECT_EQ(canvas.At(1, 1).c2, 0x7FFF);
  EXPECT_EQ(canvas.At(3, 0).c1, 0x7FFF);
  EXPECT_EQ(canvas.At(0, 3).c0, 0x7FFF);
  // Source alpha 0x80 rescaled from 255 to 0x7FFF: 128 * 32767 / 255 = 16447.7, cut down to 16447.
  EXPECT_EQ(canvas.At(3, 3).alpha, 16447);
  EXPECT_TRUE(canvas.GuardsIntact());
  EXPECT_TRUE(canvas.Premultiplied());

  // Strength 20 %: mode 17, whose high nibble is 1.
  GuardedCanvas weak(4, 4);
  // Needs a new canvas: on the first one the red is already opaque, and the weaker overlay would
  // not show in the alpha.
  ASSERT_EQ(Effect(engine.Get(), weak, path.get(), 16 + 1), S_OK);
  EXPECT_NEAR(weak.At(0, 0).alpha, 0x7FFF / 5, 2);
}

#if defined(TRELM_IMAGE_CODECS)
TEST_F(EffectTest, EffectFileIsPngJpegOrBmpByContentWhateverItsName) {
  // Red over green, 2 x 2 pixels each half; the PNG's bottom half is half transparent.
  const std::vector<std::uint32_t> pixels = {0xFFFF0000, 0xFFFF0000, 0x8000FF00, 0x8000FF00};
  const std::vector<std::uint32_t> opaque = {0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    // Serves for both green and alpha in the bottom half: colours are premultiplied, so full green
    // at half alpha has a c1 equal to its alpha. JPEG carries no alpha, so its cases use the
    // opaque pixels and expect 0x7FFF.
    std::uint16_t bottomAlpha;
  };
  const Case cases[] = {
      {"fx.png", EncodePng(2, 2, pixels, PngKind::Rgba8), 0x4040},
      {"fx.jpg", EncodeJpeg(2, 2, opaque), 0x7FFF},
      {"fx.bmp", MakeBmp(2, 2, pixels, 32, false), 0x4040},
      {"png-named.bmp", EncodePng(2, 2, pixels, PngKind::Rgba8), 0x4040},
      {"jpeg-named.png", EncodeJpeg(2, 2, opaque), 0x7FFF},
  };
  for (const Case& c : cases) {
    testsupport::WriteFile(m_dir.File(c.name), c.bytes);
    Bstr path = PathBstr(m_dir.File(c.name));
    GuardedCanvas canvas(4, 4);
    auto engine = NewEngine();
    ASSERT_EQ(Effect(engine.Get(), canvas, path.get(), 1), S_OK);
    // The tolerance of 200 allows for JPEG loss; one step of an 8-bit channel is about 128 here,
    // so it is less than two steps.
    EXPECT_NEAR(canvas.At(1, 0).c2, 0x7FFF, 200) << c.name;
    EXPECT_NEAR(canvas.At(1, 0).c1, 0, 200) << c.name;
    EXPECT_NEAR(canvas.At(2, 3).c1, c.bottomAlpha, 200) << c.name;
    EXPECT_NEAR(canvas.At(2, 3).alpha, c.bottomAlpha, 2) << c.name;
    EXPECT_TRUE(canvas.Premultiplied()) << c.name;
    EXPECT_TRUE(canvas.GuardsIntact()) << c.name;
  }
}
#endif

TEST_F(EffectTest, UnderlayStaysUnderTheContentAndOverlayCovers) {
  testsupport::WriteFile(m_dir.File("blue.bmp"), MakeBmp(1, 1, {0xFF0000FF}, 24, false));
  Bstr path = PathBstr(m_dir.File("blue.bmp"));
  for (const LONG mode : {1, 5}) {
    GuardedCanvas canvas(8, 8);
    auto engine = NewEngine();
    // The content must be drawn before the effect, which composes with what is there. It fills
    // only the left half, so (1, 1) lies on content and (6, 1) beside it, where both modes must
    // show the stretched blue pixel.
    DrawShape(engine.Get(), 2, RECT{0, 0, 4, 8}, static_cast<LONG>(0xFFFF0000u), canvas);
    ASSERT_EQ(Effect(engine.Get(), canvas, path.get(), mode), S_OK);
    // Over: blue everywhere; under: red stays where it was drawn, blue fills the rest.
    EXPECT_EQ(canvas.At(1, 1).c2, mode == 1 ? 0 : 0x7FFF);
    EXPECT_EQ(canvas.At(1, 1).c0, mode == 1 ? 0x7FFF : 0);
    EXPECT_EQ(canvas.At(6, 1).c0, 0x7FFF);
  }
}

// An effect that cannot be drawn is not an error for the caller: the call still returns S_OK and
// the canvas stays empty. Modes 0 and 6 come with a readable image, so there the kind alone
// prevents drawing.
TEST_F(EffectTest, NoEffectForModeZeroOrAMissingOrBrokenFile) {
  // Has the right signature but ends inside the headers, so it gets past a check of the first two
  // bytes.
  testsupport::WriteFile(m_dir.File("broken.bmp"), {'B', 'M', 1, 2, 3});
  testsupport::WriteFile(m_dir.File("blue.bmp"), MakeBmp(1, 1, {0xFF0000FF}, 24, false));
  struct Case {
    std::string file;  // empty: an empty path
    LONG mode;
  };
  const Case cases[] = {
      {"blue.bmp", 0}, {"missing.bmp", 1}, {"broken.bmp", 1}, {"", 1}, {"blue.bmp", 6}};
  for (const Case& c : cases) {
    Bstr path = c.file.empty() ? Bstr(SysAllocString(OLESTR(""))) : PathBstr(m_dir.File(c.file));
    GuardedCanvas canvas(4, 4);
    auto engine = NewEngine();
    EXPECT_EQ(Effect(engine.Get(), canvas, path.get(), c.mode), S_OK);
    EXPECT_TRUE(canvas.Empty()) << c.file << " " << c.mode;
  }
}

TEST_F(EffectTest, RelativeEffectPathIsTakenFromTheRegionFilesDirectory) {
  WriteEngineFile(m_dir.File("region.rgn"), EngineStream(writer::RecordBuilder()));
  testsupport::WriteFile(m_dir.File("blue.bmp"), MakeBmp(1, 1, {0xFF0000FF}, 24, false));
  auto engine = NewEngine();
  Bstr region = PathBstr(m_dir.File("region.rgn"));
  // Has to come before the effect call, because the region file's directory is the base for the
  // relative name. The image exists only in that directory, so resolving against another one would
  // leave the canvas without blue.
  ASSERT_EQ(engine->SetRegionFile(region.get()), S_OK);
  Bstr relative(SysAllocString(OLESTR("blue.bmp")));
  GuardedCanvas canvas(4, 4);
  ASSERT_EQ(Effect(engine.Get(), canvas, relative.get(), 1), S_OK);
  EXPECT_EQ(canvas.At(2, 2).c0, 0x7FFF);
}

TEST_F(EffectTest, DropShadowIsOffsetAndLiesUnderTheContent) {
  // Blur 0 and an opaque black shadow: the shadow is the content's silhouette moved by (5, 3).
  WriteEngineFile(m_dir.File("region.rgn"), EngineStream(EffectRecord(5, 3, 0, 0xFF000000, 255)));
  auto engine = NewEngine();
  Bstr region = PathBstr(m_dir.File("region.rgn"));
  ASSERT_EQ(engine->SetRegionFile(region.get()), S_OK);
  GuardedCanvas canvas(40, 40);
  DrawShape(engine.Get(), 2, RECT{10, 10, 20, 20}, static_cast<LONG>(0xFFFFFFFFu), canvas);
  // The shadow is made from the canvas content, so this mode needs no image path.
  Bstr empty(SysAllocString(OLESTR("")));
  ASSERT_EQ(Effect(engine.Get(), canvas, empty.get(), 2), S_OK);
  for (std::int32_t y = 0; y < 40; ++y) {
    for (std::int32_t x = 0; x < 40; ++x) {
      const bool content = x >= 10 && x < 20 && y >= 10 && y < 20;
      // The shadow square overlaps the content in x 15 to 19 and y 13 to 19, so content is tested
      // first below. Pixel (22, 15) is shadow alone: full alpha with no blue, which is opaque
      // black.
      const bool shadow = x >= 15 && x < 25 && y >= 13 && y < 23;
      const IntermediatePixel& p = canvas.At(x, y);
      if (content) {
        EXPECT_EQ(p.c0, 0x7FFF) << x << "," << y;  // the content stays on top, white
      } else if (shadow) {
        EXPECT_EQ(p.alpha, 0x7FFF) << x << "," << y;
        EXPECT_EQ(p.c0, 0) << x << "," << y;
      } else {
        EXPECT_EQ(p.alpha, 0) << x << "," << y;
      }
    }
  }
  EXPECT_TRUE(canvas.GuardsIntact());
}

TEST_F(EffectTest, BlurredShadowAndGlowSpreadAroundTheContent) {
  for (const LONG mode : {2, 4}) {
    SCOPED_TRACE(mode);
    GuardedCanvas canvas(60, 60);
    auto engine = NewEngine();  // defaults: offset (6, 6), blur 4
    DrawShape(engine.Get(), 2, RECT{20, 20, 30, 30}, static_cast<LONG>(0xFFFFFFFFu), canvas);
    // Measured after the content is drawn and before the effect, so the growth checked below comes
    // from the effect alone.
    const double before = canvas.AlphaArea();
    Bstr empty(SysAllocString(OLESTR("")));
    ASSERT_EQ(Effect(engine.Get(), canvas, empty.get(), mode), S_OK);
    EXPECT_GT(canvas.AlphaArea(), before + 10);
    EXPECT_TRUE(canvas.Premultiplied());
    // The glow is centred on the content; the shadow falls towards the bottom right.
    const double expectedCentre = mode == 4 ? 25.0 : 25.0 + 3.0;
    double cx = 0;
    double cy = 0;
    canvas.AlphaCentroid(cx, cy);
    if (mode == 4) {
      EXPECT_NEAR(cx, expectedCentre, 0.1);
      EXPECT_NEAR(cy, expectedCentre, 0.1);
    } else {
      EXPECT_GT(cx, 26.0);
      EXPECT_GT(cy, 26.0);
    }
    // Both points lie outside the content. For the glow, x = 18 is left of the square's edge at
    // 20. For the shadow, (34, 25) is one row above the moved square, which starts at y = 26, so
    // only the blur can bring alpha there.
    EXPECT_GT(canvas.At(mode == 4 ? 18 : 34, 25).alpha, 0);
  }
}

}  // namespace
}  // namespace trelm::enginetest
