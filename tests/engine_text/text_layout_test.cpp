// The layout's analysis of texts in every script: display order (bidi), line breaking, font
// fallback, shaping by script, synthetic styles. Checked on the glyphs a layout places, with
// the fonts Debian's fonts-dejavu-core, fonts-noto-core, fonts-noto-cjk and
// fonts-noto-color-emoji install.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/text/font_fallback.h"
#include "engine/text/text_layout.h"

namespace trelm::engine {
namespace {

class TextLayoutTest : public ::testing::Test {
 protected:
  TextLayoutTest() {
    FT_Init_FreeType(&m_library);
    m_fonts = std::make_unique<FontFallback>(m_library, m_loaded);
    m_layouter = std::make_unique<TextLayouter>(*m_fonts);
    m_regular = m_fonts->ForLook(TextLook{}, 0);
  }
  ~TextLayoutTest() override {
    m_layouter.reset();
    m_fonts.reset();
    FT_Done_FreeType(m_library);
  }

  TextLayout LayOut(std::u16string_view text, std::int32_t width = 1000,
                    TextDirection direction = TextDirection::kAuto,
                    TextAlign align = TextAlign::kLeft, const StyleFonts* style = nullptr) {
    LayoutParams params;
    params.pixelSize = 20;
    params.width = width;
    params.align = align;
    params.direction = direction;
    return m_layouter->LayOut(style ? *style : m_regular, text, params);
  }

  // The glyph the style's own font has for `c`.
  std::uint32_t Glyph(char32_t c) const { return m_regular.primary.face->GlyphIndex(c); }

  // The placed glyph of the style's font for `c` (which must be there once).
  const PlacedGlyph& Find(const TextLayout& layout, char32_t c) const {
    const std::uint32_t id = Glyph(c);
    const auto it = std::find_if(layout.glyphs.begin(), layout.glyphs.end(), [&](const auto& g) {
      return g.face == m_regular.primary.face && g.glyph == id;
    });
    EXPECT_NE(it, layout.glyphs.end()) << "no glyph for U+" << std::hex << std::uint32_t{c};
    static const PlacedGlyph none;
    return it == layout.glyphs.end() ? none : *it;
  }

  // The glyphs of each line (by baseline, top first), in display order.
  static std::vector<std::vector<PlacedGlyph>> Lines(const TextLayout& layout) {
    std::map<std::int64_t, std::vector<PlacedGlyph>> byBaseline;
    for (const PlacedGlyph& g : layout.glyphs) byBaseline[g.y].push_back(g);
    std::vector<std::vector<PlacedGlyph>> lines;
    for (auto& [y, glyphs] : byBaseline) {
      std::stable_sort(glyphs.begin(), glyphs.end(),
                       [](const PlacedGlyph& a, const PlacedGlyph& b) { return a.x < b.x; });
      lines.push_back(glyphs);
    }
    return lines;
  }

  FT_Library m_library = nullptr;
  std::uint64_t m_loaded = 0;
  std::unique_ptr<FontFallback> m_fonts;
  std::unique_ptr<TextLayouter> m_layouter;
  StyleFonts m_regular;
};

TEST_F(TextLayoutTest, RightToLeftTextRunsFromTheRightWithNumbersInOrder) {
  const TextLayout layout = LayOut(u"אבג 123");
  EXPECT_GT(Find(layout, U'א').x, Find(layout, U'ב').x);
  EXPECT_GT(Find(layout, U'ב').x, Find(layout, U'ג').x);
  // The number keeps its order, and sits left of the Hebrew it follows.
  EXPECT_LT(Find(layout, U'1').x, Find(layout, U'2').x);
  EXPECT_LT(Find(layout, U'2').x, Find(layout, U'3').x);
  EXPECT_LT(Find(layout, U'3').x, Find(layout, U'ג').x);
}

TEST_F(TextLayoutTest, BracketsMirrorInRightToLeftText) {
  // Displayed left to right: the closing bracket's place shows '(' and the opening one's ')'.
  const std::vector<std::vector<PlacedGlyph>> lines = Lines(LayOut(u"א(ב)"));
  ASSERT_EQ(lines.size(), 1u);
  std::vector<std::uint32_t> shown;
  for (const PlacedGlyph& g : lines[0]) shown.push_back(g.glyph);
  EXPECT_EQ(shown,
            (std::vector<std::uint32_t>{Glyph(U'('), Glyph(U'ב'), Glyph(U')'), Glyph(U'א')}));
}

// The paragraph's direction shows in where a trailing '!' goes: right of the letter in a left
// to right paragraph, left of it in a right to left one.
struct DirectionCase {
  const char* name;
  std::u16string text;
  TextDirection direction;
  char32_t letter;
  bool bangOnTheLeft;
};

class TextDirectionTest : public TextLayoutTest,
                          public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(TextDirectionTest, BaseDirectionDecidesWhereNeutralsGo) {
  const DirectionCase& c = GetParam();
  const TextLayout layout = LayOut(c.text, 1000, c.direction);
  EXPECT_EQ(Find(layout, U'!').x < Find(layout, c.letter).x, c.bangOnTheLeft);
}

INSTANTIATE_TEST_SUITE_P(
    Paragraphs, TextDirectionTest,
    ::testing::Values(
        DirectionCase{"LatinAuto", u"a!", TextDirection::kAuto, U'a', false},
        DirectionCase{"HebrewAuto", u"א!", TextDirection::kAuto, U'א', true},
        DirectionCase{"FirstStrongIsLatin", u"12 a א!", TextDirection::kAuto, U'א', false},
        DirectionCase{"FirstStrongIsHebrew", u"12 א a!", TextDirection::kAuto, U'a', true},
        DirectionCase{"HebrewForcedLeftToRight", u"א!", TextDirection::kLeftToRight, U'א', false},
        DirectionCase{"LatinForcedRightToLeft", u"a!", TextDirection::kRightToLeft, U'a', true},
        DirectionCase{"IsolateDoesNotDecide", u"\u2067א\u2069 a!", TextDirection::kAuto, U'a',
                      false},
        DirectionCase{"OverrideReordersLatin", u"\u202Eab\u202C!", TextDirection::kAuto, U'a',
                      false}),
    [](const ::testing::TestParamInfo<DirectionCase>& tp) { return tp.param.name; });

TEST_F(TextLayoutTest, OverrideShowsLatinRightToLeft) {
  const TextLayout layout = LayOut(u"\u202Eabc\u202C");
  EXPECT_GT(Find(layout, U'a').x, Find(layout, U'c').x);
}

TEST_F(TextLayoutTest, EachParagraphHasItsOwnDirection) {
  const std::vector<std::vector<PlacedGlyph>> lines = Lines(LayOut(u"a!\r\nא!"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].back().glyph, Glyph(U'!'));
  EXPECT_EQ(lines[1].front().glyph, Glyph(U'!'));
}

TEST_F(TextLayoutTest, LinesBreakInLogicalOrderThenReorder) {
  // Two Hebrew words, one per line: the first word read is on the first line.
  const TextLayout whole = LayOut(u"אבג דהו");
  const std::int64_t oneWord = Find(whole, U'א').x - Find(whole, U'ג').x + 20;
  const TextLayout layout = LayOut(u"אבג דהו", static_cast<std::int32_t>(oneWord + 4));
  ASSERT_EQ(layout.lineCount, 2);
  EXPECT_LT(Find(layout, U'א').y, Find(layout, U'ד').y);
  EXPECT_EQ(Find(layout, U'א').y, Find(layout, U'ג').y);
}

TEST_F(TextLayoutTest, ThaiBreaksBetweenWords) {
  // "ภาษาไทย" is two words; a width for a little more than the first breaks between them.
  const std::u16string first = u"ภาษา";
  const TextLayout one = LayOut(first);
  ASSERT_FALSE(one.glyphs.empty());
  const std::int64_t width = one.glyphs.back().x + 20;
  const std::vector<std::vector<PlacedGlyph>> lines =
      Lines(LayOut(u"ภาษาไทย", static_cast<std::int32_t>(width)));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), one.glyphs.size());
  EXPECT_EQ(lines[0].front().glyph, one.glyphs.front().glyph);
}

TEST_F(TextLayoutTest, IdeographsBreakAnywhereButNotBeforeClosingPunctuation) {
  // Three ideographs fit a line; the full stop may not start the next one, so the third
  // ideograph goes down with it.
  const TextLayout one = LayOut(u"日");
  ASSERT_EQ(one.glyphs.size(), 1u);
  const std::int32_t width = 3 * 20 + 2;  // CJK ideographs are one em wide
  EXPECT_EQ(LayOut(u"日本語日本語", width).lineCount, 2);
  const std::vector<std::vector<PlacedGlyph>> lines = Lines(LayOut(u"日本語。", width));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 2u);
  EXPECT_EQ(lines[1].size(), 2u);
}

TEST_F(TextLayoutTest, WordsBreakAfterHyphens) {
  const TextLayout whole = LayOut(u"well-");
  const std::int32_t width = static_cast<std::int32_t>(Find(whole, U'-').x) + 12;
  const std::vector<std::vector<PlacedGlyph>> lines = Lines(LayOut(u"well-lit", width));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].back().glyph, Glyph(U'-'));
  EXPECT_EQ(lines[1].size(), 3u);
}

TEST_F(TextLayoutTest, TooNarrowBreaksKeepConjunctsWhole) {
  // Each "क्ष" is one shaped cluster of three characters (and two grapheme clusters): one
  // per line, none split.
  const TextLayout layout = LayOut(u"क्षक्षक्ष", 1);
  EXPECT_EQ(layout.lineCount, 3);
  const TextLayout one = LayOut(u"क्ष");
  EXPECT_EQ(layout.glyphs.size(), 3 * one.glyphs.size());
}

// Which font draws a character: the style's own when it has it, else a fallback that has it;
// the colour emoji font for emoji; the style's missing glyph when no font has it.
struct FallbackCase {
  const char* name;
  std::u16string text;
  bool ownFont;
  bool colour;
};

class TextFallbackTest : public TextLayoutTest,
                         public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(TextFallbackTest, DrawsWithAFontThatHasTheCharacter) {
  const FallbackCase& c = GetParam();
  const TextLayout layout = LayOut(c.text);
  ASSERT_FALSE(layout.glyphs.empty());
  const PlacedGlyph& g = layout.glyphs.front();
  EXPECT_EQ(g.face == m_regular.primary.face, c.ownFont);
  EXPECT_EQ(g.face->IsColourBitmap(), c.colour);
  if (!c.ownFont) {
    EXPECT_NE(g.glyph, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Characters, TextFallbackTest,
    ::testing::Values(FallbackCase{"Latin", u"A", true, false},
                      FallbackCase{"ArabicInTheDefaultFont", u"ب", true, false},
                      FallbackCase{"Devanagari", u"क", false, false},
                      FallbackCase{"Thai", u"ก", false, false},
                      FallbackCase{"Han", u"中", false, false},
                      FallbackCase{"Hangul", u"한", false, false},
                      FallbackCase{"Emoji", u"😀", false, true},
                      FallbackCase{"HeartAskedForAsEmoji", u"❤\uFE0F", false, true},
                      FallbackCase{"HeartAsText", u"❤", true, false},
                      FallbackCase{"NoFontHasIt", u"\u0378", true, false}),
    [](const ::testing::TestParamInfo<FallbackCase>& tp) { return tp.param.name; });

TEST_F(TextLayoutTest, MissingCharactersDrawTheMissingGlyph) {
  const TextLayout layout = LayOut(u"\u0378");
  ASSERT_EQ(layout.glyphs.size(), 1u);
  EXPECT_EQ(layout.glyphs[0].glyph, 0u);
}

TEST_F(TextLayoutTest, PunctuationStaysWithTheFontAroundIt) {
  const TextLayout cjk = LayOut(u"日!本");
  ASSERT_EQ(cjk.glyphs.size(), 3u);
  EXPECT_EQ(cjk.glyphs[1].face, cjk.glyphs[0].face);
  EXPECT_NE(cjk.glyphs[1].face, m_regular.primary.face);
  // After Latin, the style's own font draws it; digits after an emoji do not turn emoji.
  EXPECT_EQ(Find(LayOut(u"a!"), U'!').face, m_regular.primary.face);
  const TextLayout emoji = LayOut(u"😀1");
  ASSERT_EQ(emoji.glyphs.size(), 2u);
  EXPECT_EQ(emoji.glyphs[1].face, m_regular.primary.face);
}

TEST_F(TextLayoutTest, ScriptsShapeWithTheirOwnRules) {
  // Devanagari forms a conjunct: fewer glyphs than characters.
  EXPECT_LT(LayOut(u"क्ष").glyphs.size(), 3u);
  // Arabic joins: neither letter of "بب" takes the isolated form.
  const TextLayout joined = LayOut(u"بب");
  ASSERT_EQ(joined.glyphs.size(), 2u);
  for (const PlacedGlyph& g : joined.glyphs) EXPECT_NE(g.glyph, Glyph(U'ب'));
}

TEST_F(TextLayoutTest, FamiliesWithoutBoldOrItalicAreSynthesised) {
  TextLook look;
  look.family = "Noto Sans Math";  // a regular face only
  const StyleFonts plain = m_fonts->ForLook(look, 1);
  look.bold = true;
  const StyleFonts bold = m_fonts->ForLook(look, 2);
  look.bold = false;
  look.italic = true;
  const StyleFonts italic = m_fonts->ForLook(look, 3);
  look.family = "DejaVu Sans";
  look.italic = false;
  look.bold = true;
  const StyleFonts realBold = m_fonts->ForLook(look, 4);
  EXPECT_EQ(plain.primary.synthetic, kSyntheticNone);
  EXPECT_EQ(bold.primary.synthetic, kSyntheticBold);
  EXPECT_EQ(italic.primary.synthetic, kSyntheticOblique);
  EXPECT_EQ(realBold.primary.synthetic, kSyntheticNone);
  EXPECT_TRUE(realBold.primary.face->IsBold());

  // Synthetic bold widens every advance.
  const TextLayout narrow = LayOut(u"mmmm|", 1000, TextDirection::kAuto, TextAlign::kLeft, &plain);
  const TextLayout wide = LayOut(u"mmmm|", 1000, TextDirection::kAuto, TextAlign::kLeft, &bold);
  ASSERT_EQ(narrow.glyphs.size(), 5u);
  ASSERT_EQ(wide.glyphs.size(), 5u);
  EXPECT_NEAR(static_cast<double>(wide.glyphs[4].x - narrow.glyphs[4].x),
              4 * FontFace::EmboldenStrength(20) / 64.0, 1.0);
  EXPECT_EQ(wide.glyphs[0].synthetic, kSyntheticBold);
}

}  // namespace
}  // namespace trelm::engine
