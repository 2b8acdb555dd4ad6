// FreeType's glyph images as the engine draws them: colour emoji bitmaps (PNG in the font's CBDT
// table, decoded through libpng) and antialiased outlines.
#include <gtest/gtest.h>

#include <string>

#include "tests/third_party/font_handles.h"
#include "tests/third_party/system_files.h"

namespace {

using trelm::test::LoadMemoryFace;

TEST(FreeTypeGlyphs, ColourEmojiLoadsAsBgraBitmap) {
  std::string error;
  trelm::test::MemoryFace font = LoadMemoryFace(trelm::test::kNotoColorEmoji, error);
  ASSERT_TRUE(font.face) << error;
  FT_Face face = font.face.get();
  ASSERT_TRUE(FT_HAS_COLOR(face));
  ASSERT_GT(face->num_fixed_sizes, 0);
  ASSERT_EQ(FT_Select_Size(face, 0), 0);

  const FT_UInt glyph = FT_Get_Char_Index(face, 0x1F600);  // grinning face
  ASSERT_NE(glyph, 0u);
  ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_COLOR), 0);
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  ASSERT_EQ(bitmap.pixel_mode, FT_PIXEL_MODE_BGRA);
  ASSERT_GE(bitmap.width, 64u);
  ASSERT_GE(bitmap.rows, 64u);

  // The face is yellow: opaque pixels with much red and green and little blue, in that byte
  // order (premultiplied BGRA).
  unsigned int yellow = 0;
  for (unsigned int y = 0; y < bitmap.rows; ++y) {
    const unsigned char* row = bitmap.buffer + static_cast<long>(y) * bitmap.pitch;
    for (unsigned int x = 0; x < bitmap.width; ++x) {
      const unsigned char* p = row + 4 * x;
      if (p[3] > 200 && p[2] > 200 && p[1] > 150 && p[0] < 100) ++yellow;
    }
  }
  EXPECT_GT(yellow, bitmap.width * bitmap.rows / 4) << bitmap.width << "x" << bitmap.rows;
}

TEST(FreeTypeGlyphs, OutlineRendersWithAntialiasedEdges) {
  std::string error;
  trelm::test::MemoryFace font = LoadMemoryFace(trelm::test::kDejaVuSans, error);
  ASSERT_TRUE(font.face) << error;
  FT_Face face = font.face.get();
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 40), 0);
  ASSERT_EQ(FT_Load_Char(face, 'O', FT_LOAD_RENDER), 0);
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  ASSERT_EQ(bitmap.pixel_mode, FT_PIXEL_MODE_GRAY);
  unsigned int full = 0, partial = 0;
  for (unsigned int y = 0; y < bitmap.rows; ++y) {
    for (unsigned int x = 0; x < bitmap.width; ++x) {
      const unsigned char v = bitmap.buffer[static_cast<long>(y) * bitmap.pitch + x];
      full += v == 255;
      partial += v > 0 && v < 255;
    }
  }
  EXPECT_GT(full, 0u);
  EXPECT_GT(partial, 0u);
}

}  // namespace
