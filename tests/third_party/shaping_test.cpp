// HarfBuzz shaping through a FreeType face loaded from bytes, as the engine shapes each run.
#include <hb-ft.h>
#include <hb.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/third_party/font_handles.h"
#include "tests/third_party/system_files.h"

namespace {

using trelm::test::LoadMemoryFace;

TEST(HarfBuzzShaping, ArabicTakesItsJoiningForms) {
  std::string error;
  trelm::test::MemoryFace font = LoadMemoryFace(trelm::test::kDejaVuSans, error);
  ASSERT_TRUE(font.face) << error;
  FT_Face face = font.face.get();
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 32), 0);

  // عربي: ain and beh start a joined group (initial forms), reh and yeh end one (final forms);
  // reh does not join to the letter after it.
  const std::u16string word = u"\u0639\u0631\u0628\u064A";
  const char32_t joined[] = {0xFECB, 0xFEAE, 0xFE91, 0xFEF2};  // the presentation forms

  std::unique_ptr<hb_font_t, decltype(&hb_font_destroy)> hbFont(hb_ft_font_create_referenced(face),
                                                                &hb_font_destroy);
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                    &hb_buffer_destroy);
  hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const uint16_t*>(word.data()),
                      static_cast<int>(word.size()), 0, static_cast<int>(word.size()));
  hb_buffer_guess_segment_properties(buffer.get());
  EXPECT_EQ(hb_buffer_get_direction(buffer.get()), HB_DIRECTION_RTL);
  EXPECT_EQ(hb_buffer_get_script(buffer.get()), HB_SCRIPT_ARABIC);
  hb_shape(hbFont.get(), buffer.get(), nullptr, 0);

  unsigned int count = 0;
  const hb_glyph_info_t* glyphs = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
  ASSERT_EQ(count, word.size());
  for (unsigned int i = 0; i < count; ++i) {
    SCOPED_TRACE("glyph " + std::to_string(i));
    // Right to left: the glyphs come in visual order, the last letter first.
    const unsigned int letter = count - 1 - i;
    EXPECT_EQ(glyphs[i].cluster, letter);
    EXPECT_EQ(glyphs[i].codepoint, FT_Get_Char_Index(face, joined[letter]));
    EXPECT_NE(glyphs[i].codepoint, FT_Get_Char_Index(face, word[letter]));  // not the isolated one
    EXPECT_GT(positions[i].x_advance, 0);
  }
}

}  // namespace
