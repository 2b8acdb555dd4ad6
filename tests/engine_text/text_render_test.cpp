// Analytic checks of the text renderer: where ink lands, what colour it has, what is never
// touched, and what the caches save.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/text/cache_budget.h"
#include "engine/text/font_lookup.h"
#include "engine/text/text_renderer.h"
#include "tests/engine_text/text_canvas.h"
#include "tests/engine_text/text_page.h"

namespace trelm::engine {
namespace {

using text_test::RenderPage;
using text_test::TextCanvas;
using text_test::TextPage;

constexpr std::int32_t kBold = 1;
constexpr std::int32_t kDoubleSpaced = 2;
constexpr std::int32_t kShadowed = 3;
constexpr std::int32_t kMissingFont = 4;
constexpr std::int32_t kBoldItalic = 5;
constexpr std::int32_t kTranslucentShadow = 6;
constexpr std::int32_t kGarbageFont = 7;
constexpr std::int32_t kTruncatedFont = 8;

// Font files that fail to load: bytes that are no font, and a real font cut short.
std::string BrokenFontFile(bool truncated) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     (truncated ? "trelm-truncated-font.ttf" : "trelm-garbage.ttf");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (truncated) {
    std::ifstream in(DefaultFont(false).id, std::ios::binary);
    std::vector<char> head(2048);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    out.write(head.data(), in.gcount());
  } else {
    const std::string junk(4096, '\x5A');
    out.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  return path.string();
}

TextStyleLookup TestStyles() {
  return [](std::int32_t id) -> std::optional<TextLook> {
    TextLook look;
    switch (id) {
      case kBold:
        look.bold = true;
        return look;
      case kDoubleSpaced:
        look.lineSpacingPercent = 200;
        return look;
      case kShadowed:
        look.shadowArgb = 0xFF0000FF;
        look.shadowDx = 3 * 64;
        look.shadowDy = 2 * 64;
        return look;
      case kBoldItalic:
        look.bold = true;
        look.italic = true;
        return look;
      case kMissingFont:
        look.family = "No Such Family Anywhere";
        look.fontFile = "/nonexistent/font.ttf";
        return look;
      case kTranslucentShadow:
        look.shadowArgb = 0xFF0000FF;
        look.shadowDx = 4 * 64;
        look.shadowDy = 4 * 64;
        return look;
      case kGarbageFont:
        look.fontFile = BrokenFontFile(false);
        return look;
      case kTruncatedFont:
        look.fontFile = BrokenFontFile(true);
        return look;
      default:
        return std::nullopt;
    }
  };
}

class TextRenderTest : public ::testing::Test {
 protected:
  TextRenderTest() { m_renderer.SetStyleLookup(TestStyles()); }

  TextRenderer m_renderer;
};

TEST_F(TextRenderTest, FindsFamiliesThroughTheFontSystem) {
  EXPECT_NE(DefaultFont(false).id.find("DejaVuSans.ttf"), std::string::npos);
  EXPECT_NE(DefaultFont(true).id.find("DejaVuSans-Bold.ttf"), std::string::npos);
  const FontSource found = FindFamily("DejaVu Sans", true, false, true);
  EXPECT_NE(found.id.find("DejaVuSans-Bold.ttf"), std::string::npos) << found.id;
  // Exactly the family asked for, or nothing; without `exact` the system's closest match.
  EXPECT_TRUE(FindFamily("No Such Family Anywhere", false, false, true).empty());
  EXPECT_FALSE(FindFamily("No Such Family Anywhere", false, false, false).empty());
}

TEST_F(TextRenderTest, InkStaysInsideTheBox) {
  TextCanvas canvas(120, 80);
  TextPage page;
  page.box = RECT{20, 15, 90, 45};
  page.text = u"Clipped text that is far too long for its box\r\nand a second line\r\nand a third";
  page.size = 18;
  for (std::int32_t align : {0, 1, 2, 3}) {
    for (std::int32_t vertical : {0, 1, 2}) {
      page.align = align;
      page.verticalAlign = vertical;
      ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
    }
  }
  const TextCanvas::Bounds ink = canvas.ChangedBounds();
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.left, 20);
  EXPECT_GE(ink.top, 15);
  EXPECT_LE(ink.right, 90);
  EXPECT_LE(ink.bottom, 45);
  EXPECT_TRUE(canvas.GuardsIntact());
}

TEST_F(TextRenderTest, InkStaysInsideTheClipRectangle) {
  TextCanvas canvas(100, 60);
  TextPage page;
  page.box = RECT{0, 0, 100, 60};
  page.text = u"WWWWWWWWWW\r\nWWWWWWWWWW\r\nWWWWWWWWWW";
  page.size = 20;
  ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page, RECT{10, 12, 50, 30}), S_OK);
  const TextCanvas::Bounds ink = canvas.ChangedBounds();
  ASSERT_FALSE(ink.empty());
  EXPECT_GE(ink.left, 10);
  EXPECT_GE(ink.top, 12);
  EXPECT_LE(ink.right, 50);
  EXPECT_LE(ink.bottom, 30);
}

// Boxes partly or wholly off the canvas, with extreme coordinates: nothing is written outside
// the canvas and nothing overflows.
struct OffCanvasCase {
  const char* name;
  RECT box;
  std::int32_t width;  // -1: the box's width
  bool expectInk;
};

class TextOffCanvasTest : public TextRenderTest,
                          public ::testing::WithParamInterface<OffCanvasCase> {};

TEST_P(TextOffCanvasTest, WritesOnlyInsideTheCanvas) {
  const OffCanvasCase& c = GetParam();
  TextCanvas canvas(64, 48);
  TextPage page;
  page.box = c.box;
  page.width = c.width >= 0 ? c.width : 0;
  if (c.width < 0) {
    page.width = static_cast<std::int32_t>(
        std::min<std::int64_t>(INT32_MAX, static_cast<std::int64_t>(c.box.right) - c.box.left));
  }
  page.text = u"Wide WWW text\r\nover several\r\nlines of ink";
  page.size = 24;
  for (std::int32_t align : {0, 1, 2}) {
    for (std::int32_t vertical : {0, 1, 2}) {
      page.align = align;
      page.verticalAlign = vertical;
      EXPECT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
    }
  }
  EXPECT_TRUE(canvas.GuardsIntact());
  EXPECT_EQ(canvas.ChangedCount() > 0, c.expectInk);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, TextOffCanvasTest,
    ::testing::Values(OffCanvasCase{"LeftOfCanvas", RECT{-40, 0, 30, 48}, -1, true},
                      OffCanvasCase{"AboveCanvas", RECT{0, -30, 64, 30}, -1, true},
                      OffCanvasCase{"RightAndBelow", RECT{40, 30, 200, 200}, -1, true},
                      OffCanvasCase{"Huge", RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, -1,
                                    false},
                      OffCanvasCase{"HugeHeight", RECT{-10, INT32_MIN, 64, INT32_MAX}, -1, true},
                      OffCanvasCase{"HugeWidthSmallBox", RECT{0, 0, 64, 48}, INT32_MAX, true},
                      OffCanvasCase{"FarRight", RECT{INT32_MAX - 10, 0, INT32_MAX, 48}, -1, false},
                      OffCanvasCase{"FarAbove", RECT{0, INT32_MIN, 64, INT32_MIN + 40}, -1, false},
                      OffCanvasCase{"Inverted", RECT{60, 40, 4, 4}, 100, false},
                      OffCanvasCase{"Empty", RECT{10, 10, 10, 40}, 0, false}),
    [](const ::testing::TestParamInfo<OffCanvasCase>& tp) { return tp.param.name; });

TEST_F(TextRenderTest, ColourIsPremultipliedAndNeverAboveAlpha) {
  for (std::uint32_t argb : {0xFFFFFFFFu, 0x80FF8040u, 0x01FFFFFFu, 0xFF00FF00u, 0x40123456u}) {
    TextCanvas canvas(90, 40);
    TextPage page;
    page.box = RECT{0, 0, 90, 40};
    page.text = u"Mg@# WW";
    page.size = 28;
    page.argb = argb;
    ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
    const Paint full = PaintFromArgb(argb);
    std::int64_t fullyCovered = 0;
    for (std::int32_t y = 0; y < canvas.height(); ++y) {
      for (std::int32_t x = 0; x < canvas.width(); ++x) {
        const IntermediatePixel& p = canvas.at(x, y);
        ASSERT_LE(p.c0, p.alpha) << std::hex << argb << " at " << x << "," << y;
        ASSERT_LE(p.c1, p.alpha);
        ASSERT_LE(p.c2, p.alpha);
        ASSERT_LE(p.alpha, full.alpha);
        if (p.alpha == full.alpha) {
          // A fully covered pixel over nothing carries exactly the premultiplied colour.
          EXPECT_EQ(p.c0, full.c0);
          EXPECT_EQ(p.c1, full.c1);
          EXPECT_EQ(p.c2, full.c2);
          ++fullyCovered;
        }
      }
    }
    EXPECT_GT(fullyCovered, 0) << std::hex << argb;
  }
}

TEST_F(TextRenderTest, TextIsCompositedOverWhatIsThere) {
  const IntermediatePixel red{0, 0, 0x7FFF, 0x7FFF};
  TextCanvas canvas(80, 40, red);
  TextPage page;
  page.box = RECT{0, 0, 80, 40};
  page.text = u"WWW";
  page.size = 30;
  page.argb = 0x800000FF;  // half-transparent blue
  ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
  bool sawMix = false;
  for (std::int32_t y = 0; y < canvas.height(); ++y) {
    for (std::int32_t x = 0; x < canvas.width(); ++x) {
      const IntermediatePixel& p = canvas.at(x, y);
      EXPECT_EQ(p.alpha, 0x7FFF);  // over an opaque pixel the result stays opaque
      if (p.c0 > 0x3000 && p.c2 > 0x3000) sawMix = true;
    }
  }
  EXPECT_TRUE(sawMix);
}

// Values that mean "nothing to draw".
struct NothingCase {
  const char* name;
  std::int32_t size;
  std::uint32_t argb;
  std::u16string text;
  std::optional<std::int32_t> width;  // none: the box's width
};

class TextNothingTest : public TextRenderTest, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(TextNothingTest, DrawsNothing) {
  const NothingCase& c = GetParam();
  TextCanvas canvas(60, 30);
  TextPage page;
  page.box = RECT{0, 0, 60, 30};
  page.text = c.text;
  page.size = c.size;
  page.argb = c.argb;
  page.width = c.width;
  EXPECT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
  EXPECT_EQ(canvas.ChangedCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Values, TextNothingTest,
    ::testing::Values(NothingCase{"ZeroAlpha", 20, 0x00FFFFFF, u"Text", std::nullopt},
                      NothingCase{"ZeroColour", 20, 0, u"Text", std::nullopt},
                      NothingCase{"ZeroSize", 0, 0xFF000000, u"Text", std::nullopt},
                      NothingCase{"NegativeSize", -12, 0xFF000000, u"Text", std::nullopt},
                      NothingCase{"EmptyText", 20, 0xFF000000, u"", std::nullopt},
                      NothingCase{"OnlyBreaksAndSpaces", 20, 0xFF000000, u" \r\n \n\r ",
                                  std::nullopt},
                      NothingCase{"ZeroWidth", 20, 0xFF000000, u"Text", 0},
                      NothingCase{"NegativeWidth", 20, 0xFF000000, u"Text", -1000}),
    [](const ::testing::TestParamInfo<NothingCase>& tp) { return tp.param.name; });

TEST_F(TextRenderTest, EndForgetsThePage) {
  TextCanvas canvas(60, 30);
  m_renderer.SetWidth(60);
  const std::u16string text = u"Text";
  m_renderer.SetText(text.data(), text.size(), 20, static_cast<std::int32_t>(0xFF000000));
  m_renderer.End();
  EXPECT_EQ(m_renderer.Render(canvas.canvas(), RECT{0, 0, 60, 30}, RECT{0, 0, 60, 30}), S_OK);
  EXPECT_EQ(canvas.ChangedCount(), 0);
}

TEST_F(TextRenderTest, TextIsCopiedAtSetText) {
  TextCanvas kept(80, 30);
  TextCanvas expected(80, 30);
  std::u16string text = u"Kept";
  m_renderer.SetWidth(80);
  m_renderer.SetText(text.data(), text.size(), 20, static_cast<std::int32_t>(0xFF000000));
  text.assign(text.size(), u'\0');  // the caller frees its string once SetText returns
  ASSERT_EQ(m_renderer.Render(kept.canvas(), RECT{0, 0, 80, 30}, RECT{0, 0, 80, 30}), S_OK);
  m_renderer.End();
  TextPage page;
  page.box = RECT{0, 0, 80, 30};
  page.text = u"Kept";
  page.size = 20;
  ASSERT_EQ(RenderPage(m_renderer, expected.canvas(), page), S_OK);
  EXPECT_GT(kept.ChangedCount(), 0);
  EXPECT_EQ(kept.ToBgra8(), expected.ToBgra8());
}

// Line breaks and wrapping: one band of ink rows per line (texts without descenders, so that
// the lines never touch).
struct LinesCase {
  const char* name;
  std::u16string text;
  std::int32_t boxWidth;
  std::size_t lines;
};

class TextLinesTest : public TextRenderTest, public ::testing::WithParamInterface<LinesCase> {};

TEST_P(TextLinesTest, MakesTheExpectedLines) {
  const LinesCase& c = GetParam();
  TextCanvas canvas(c.boxWidth + 20, 200);
  TextPage page;
  page.box = RECT{10, 0, 10 + c.boxWidth, 200};
  page.text = c.text;
  page.size = 14;
  ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
  EXPECT_EQ(canvas.InkBands().size(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextLinesTest,
    ::testing::Values(
        LinesCase{"OneLine", u"One short line", 200, 1},
        LinesCase{"CrLf", u"One\r\nTwo\r\nThree", 200, 3}, LinesCase{"LoneLf", u"One\nTwo", 200, 2},
        LinesCase{"LoneCr", u"One\rTwo", 200, 2},
        LinesCase{"EmptyLineKeepsItsPlace", u"One\r\n\r\nThree", 200, 2},
        LinesCase{"WrapsAtSpaces", u"This is a much longer line of text to wrap", 100, 4},
        LinesCase{"BreaksALongWord", u"Internationalisation", 40, 4},
        LinesCase{"SpacesHangAtTheEnd", u"Hello                                 World", 60, 2}),
    [](const ::testing::TestParamInfo<LinesCase>& tp) { return tp.param.name; });

TEST_F(TextRenderTest, WrappedLinesFitTheWidth) {
  // The longest line of a wrapped text is at most the box's width (the box would clip more).
  TextCanvas canvas(300, 200);
  TextPage page;
  page.box = RECT{0, 0, 300, 200};
  page.width = 90;  // SetTextWidth rules the wrapping, the box only clips
  page.text = u"Words of a sentence wrap at the width that SetWidth gives";
  page.size = 14;
  ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
  const TextCanvas::Bounds ink = canvas.ChangedBounds();
  EXPECT_LE(ink.right, 92);  // a glyph's ink may reach a pixel past its advance
  EXPECT_GE(canvas.InkBands().size(), 5u);
}

TEST_F(TextRenderTest, AlignmentMovesTheInk) {
  TextPage page;
  page.box = RECT{10, 5, 210, 35};
  page.text = u"Align";
  page.size = 20;
  TextCanvas::Bounds bounds[4];
  for (std::int32_t align = 0; align < 4; ++align) {
    TextCanvas canvas(220, 40);
    page.align = align;
    ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
    bounds[align] = canvas.ChangedBounds();
    ASSERT_FALSE(bounds[align].empty());
  }
  EXPECT_LE(bounds[0].left, 12);
  EXPECT_GE(bounds[2].right, 207);
  EXPECT_LE(bounds[2].right, 210);
  const std::int32_t ink = bounds[0].right - bounds[0].left;
  EXPECT_EQ(bounds[1].right - bounds[1].left, ink);  // the same glyphs, only moved
  const std::int32_t leftRoom = bounds[1].left - 10;
  const std::int32_t rightRoom = 210 - bounds[1].right;
  EXPECT_LE(std::abs(leftRoom - rightRoom), 3);
  // A one-line paragraph is its own last line: justified, it stays left.
  EXPECT_EQ(bounds[3].left, bounds[0].left);
  EXPECT_EQ(bounds[3].right, bounds[0].right);
}

TEST_F(TextRenderTest, JustifiedLinesReachBothEdges) {
  TextPage page;
  page.box = RECT{0, 0, 150, 100};
  page.text = u"Justified text spreads its words to fill every line but the last";
  page.size = 14;
  page.align = 3;
  TextCanvas canvas(150, 100);
  ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
  const auto bands = canvas.InkBands();
  ASSERT_GE(bands.size(), 3u);
  // Each line but the last ends within a pixel or two of the right edge.
  for (std::size_t b = 0; b + 1 < bands.size(); ++b) {
    std::int32_t right = 0;
    for (std::int32_t y = bands[b].first; y < bands[b].second; ++y) {
      for (std::int32_t x = 0; x < 150; ++x) {
        if (canvas.Changed(x, y)) right = std::max(right, x + 1);
      }
    }
    EXPECT_GE(right, 146) << "line " << b;
  }
}

TEST_F(TextRenderTest, VerticalAlignmentMovesTheBlock) {
  TextPage page;
  page.box = RECT{0, 10, 100, 110};
  page.text = u"Two\r\nlines";
  page.size = 16;
  TextCanvas::Bounds bounds[3];
  for (std::int32_t vertical = 0; vertical < 3; ++vertical) {
    TextCanvas canvas(100, 120);
    page.verticalAlign = vertical;
    ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
    bounds[vertical] = canvas.ChangedBounds();
  }
  EXPECT_LE(bounds[0].top, 16);
  EXPECT_GE(bounds[2].bottom, 100);
  EXPECT_LE(bounds[2].bottom, 110);
  const std::int32_t above = bounds[1].top - 10;
  const std::int32_t below = 110 - bounds[1].bottom;
  EXPECT_LE(std::abs(above - below), 6);  // ascender and descender room differ a little
  // Unknown values are top.
  TextCanvas canvas(100, 120);
  page.verticalAlign = 7;
  ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
  EXPECT_EQ(canvas.ChangedBounds().top, bounds[0].top);
}

TEST_F(TextRenderTest, LargerSizesMakeLargerInk) {
  std::int32_t previous = 0;
  for (std::int32_t size : {8, 16, 32, 64}) {
    TextCanvas canvas(400, 100);
    TextPage page;
    page.box = RECT{0, 0, 400, 100};
    page.text = u"H";
    page.size = size;
    ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
    const TextCanvas::Bounds ink = canvas.ChangedBounds();
    const std::int32_t height = ink.bottom - ink.top;
    // A capital H of DejaVu Sans is 0.73 em tall.
    EXPECT_NEAR(height, size * 0.73, 1.5) << size;
    EXPECT_GT(height, previous);
    previous = height;
  }
}

TEST_F(TextRenderTest, StylesChangeTheFontAndTheSpacing) {
  auto render = [this](std::int32_t style, TextCanvas& canvas) {
    TextPage page;
    page.box = RECT{0, 0, canvas.width(), canvas.height()};
    page.text = u"Styled\r\nText";
    page.size = 18;
    page.style = style;
    ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
  };
  TextCanvas regular(120, 120), unknown(120, 120), bold(120, 120), spaced(120, 120),
      missing(120, 120);
  render(0, regular);
  render(99, unknown);
  render(kBold, bold);
  render(kDoubleSpaced, spaced);
  render(kMissingFont, missing);
  EXPECT_EQ(unknown.ToBgra8(), regular.ToBgra8());  // an unknown id is the default style
  // A missing font file and family still find a font to draw with.
  EXPECT_GT(missing.ChangedCount(), 0);
  // Bold strokes cover more pixels.
  EXPECT_GT(bold.ChangedCount(), regular.ChangedCount() * 11 / 10);
  // Double spacing puts the second line lower, by about one more line height (1.16 em).
  const auto regularBands = regular.InkBands();
  const auto spacedBands = spaced.InkBands();
  ASSERT_EQ(regularBands.size(), 2u);
  ASSERT_EQ(spacedBands.size(), 2u);
  EXPECT_EQ(spacedBands[0].first, regularBands[0].first);
  EXPECT_NEAR(spacedBands[1].first - regularBands[1].first, 18 * 1.164, 1.5);
}

TEST_F(TextRenderTest, ShadowIsDrawnUnderTheTextAtItsOffset) {
  TextCanvas canvas(100, 80);
  TextPage page;
  page.box = RECT{0, 0, 100, 80};
  page.text = u"I";
  page.size = 60;
  page.argb = 0xFFFFFFFF;
  page.style = kShadowed;
  ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
  TextCanvas plain(100, 80);
  page.style = 0;
  ASSERT_EQ(RenderPage(m_renderer, plain.canvas(), page), S_OK);
  const TextCanvas::Bounds text = plain.ChangedBounds();
  const TextCanvas::Bounds both = canvas.ChangedBounds();
  EXPECT_EQ(both.left, text.left);
  EXPECT_EQ(both.top, text.top);
  EXPECT_EQ(both.right, text.right + 3);
  EXPECT_EQ(both.bottom, text.bottom + 2);
  // Right of the stem, the shadow shows blue; on the stem the white text covers it.
  const IntermediatePixel& shadow = canvas.at(text.right + 1, text.bottom);
  EXPECT_GT(shadow.c0, 0x7000);
  EXPECT_EQ(shadow.c2, 0);
  const IntermediatePixel& stem = canvas.at(text.left + 2, text.top + 2);
  EXPECT_EQ(stem.c2, stem.c0);
}

TEST_F(TextRenderTest, ShadowStaysInTheBoxAndFadesWithTheText) {
  // Right-aligned at the box's bottom right corner: the shadow, 4 px right and down, is cut
  // at the box, not drawn past it.
  TextPage page;
  page.box = RECT{10, 10, 90, 50};
  page.text = u"IH";
  page.size = 40;
  page.align = 2;
  page.verticalAlign = 2;
  page.style = kTranslucentShadow;
  page.argb = 0x80FFFFFF;  // half the text's opacity: half the shadow's
  TextCanvas canvas(100, 60);
  RECT inked{};
  m_renderer.SetWidth(80);
  m_renderer.SetValue3204(page.align);
  m_renderer.SetValue3205(page.style);
  m_renderer.SetValue3206(page.verticalAlign);
  m_renderer.SetText(page.text.data(), page.text.size(), page.size,
                     static_cast<std::int32_t>(page.argb));
  ASSERT_EQ(m_renderer.Render(canvas.canvas(), page.box, RECT{0, 0, 100, 60}, &inked), S_OK);
  m_renderer.End();
  const TextCanvas::Bounds ink = canvas.ChangedBounds();
  ASSERT_FALSE(ink.empty());
  EXPECT_LE(ink.right, 90);
  EXPECT_LE(ink.bottom, 50);
  EXPECT_GE(ink.right, 88);  // the shadow reaches the box's edge
  // What Render reports as drawn is what changed.
  EXPECT_EQ(inked.left, ink.left);
  EXPECT_EQ(inked.top, ink.top);
  EXPECT_EQ(inked.right, ink.right);
  EXPECT_EQ(inked.bottom, ink.bottom);
  std::uint16_t strongest = 0;
  for (std::int32_t y = 0; y < canvas.height(); ++y) {
    for (std::int32_t x = 0; x < canvas.width(); ++x) {
      const IntermediatePixel& p = canvas.at(x, y);
      if (p.c2 == 0 && p.c1 == 0) strongest = std::max(strongest, p.alpha);  // shadow only
    }
  }
  EXPECT_NEAR(strongest, 0x7FFF * 0x80 / 255, 2);
}

TEST_F(TextRenderTest, EmojiKeepTheirColoursAtTheTextsOpacity) {
  TextPage page;
  page.box = RECT{0, 0, 60, 40};
  page.text = u"😀";
  page.size = 32;
  page.argb = 0xFF000000;  // black text; the emoji stays yellow
  TextCanvas opaque(60, 40);
  ASSERT_EQ(RenderPage(m_renderer, opaque.canvas(), page), S_OK);
  std::int64_t yellow = 0;
  std::uint16_t strongest = 0;
  for (std::int32_t y = 0; y < opaque.height(); ++y) {
    for (std::int32_t x = 0; x < opaque.width(); ++x) {
      const IntermediatePixel& p = opaque.at(x, y);
      if (p.alpha > 0x7000 && p.c2 > 0x5000 && p.c1 > 0x4000 && p.c0 < 0x3000) ++yellow;
      strongest = std::max(strongest, p.alpha);
    }
  }
  EXPECT_GT(yellow, 100);
  EXPECT_EQ(strongest, 0x7FFF);
  // The emoji is about the text's size.
  const TextCanvas::Bounds ink = opaque.ChangedBounds();
  EXPECT_NEAR(ink.right - ink.left, 32 * 1.17, 4);
  page.argb = 0x80000000;
  TextCanvas faded(60, 40);
  ASSERT_EQ(RenderPage(m_renderer, faded.canvas(), page), S_OK);
  std::uint16_t fadedStrongest = 0;
  for (std::int32_t y = 0; y < faded.height(); ++y) {
    for (std::int32_t x = 0; x < faded.width(); ++x) {
      const IntermediatePixel& p = faded.at(x, y);
      ASSERT_LE(p.c0, p.alpha);
      ASSERT_LE(p.c1, p.alpha);
      ASSERT_LE(p.c2, p.alpha);
      fadedStrongest = std::max(fadedStrongest, p.alpha);
    }
  }
  EXPECT_NEAR(fadedStrongest, 0x7FFF * 0x80 / 255, 2);
}

TEST_F(TextRenderTest, LeftAndRightAreTheBoxsSidesInEitherDirection) {
  TextPage page;
  page.box = RECT{10, 0, 190, 30};
  page.size = 18;
  for (const std::u16string text : {u"Latin text", u"טקסט עברי"}) {
    TextCanvas::Bounds bounds[4];
    for (std::int32_t align = 0; align < 4; ++align) {
      TextCanvas canvas(200, 30);
      page.text = text;
      page.align = align;
      ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
      bounds[align] = canvas.ChangedBounds();
    }
    EXPECT_LE(bounds[0].left, 12);
    EXPECT_GE(bounds[2].right, 187);
    // A one-line paragraph justified is its last line: at its start side.
    const bool rtl = text[0] > 0x590;
    EXPECT_EQ(bounds[3].left, rtl ? bounds[2].left : bounds[0].left);
  }
}

// Texts that are malformed or merely odd: drawn or skipped, never outside the box.
struct BadTextCase {
  const char* name;
  std::u16string text;
};

class TextBadInputTest : public TextRenderTest,
                         public ::testing::WithParamInterface<BadTextCase> {};

TEST_P(TextBadInputTest, DrawsInsideTheBox) {
  TextCanvas canvas(120, 80);
  TextPage page;
  page.box = RECT{20, 15, 100, 65};
  page.text = GetParam().text;
  page.size = 14;
  for (std::int32_t align : {0, 2, 3}) {
    page.align = align;
    ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
  }
  ASSERT_TRUE(canvas.GuardsIntact());
  const TextCanvas::Bounds ink = canvas.ChangedBounds();
  if (!ink.empty()) {
    EXPECT_GE(ink.left, 20);
    EXPECT_GE(ink.top, 15);
    EXPECT_LE(ink.right, 100);
    EXPECT_LE(ink.bottom, 65);
  }
}

std::u16string Repeat(std::u16string_view part, std::size_t length) {
  std::u16string text;
  while (text.size() < length) text += part;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TextBadInputTest,
    ::testing::Values(
        BadTextCase{"UnpairedSurrogates", std::u16string(1, u'\xD800') + u"a" +
                                              std::u16string(1, u'\xDC00') +
                                              std::u16string(1, u'\xDBFF')},
        BadTextCase{"LoneMarks", u"\u0301\u0308 a \u093F\u0E31\u064B"},
        BadTextCase{"UnbalancedBidiControls",
                    u"\u202E\u202E\u202Babc\u202C\u202C\u202C\u202C\u2069\u2069\u2066אב"},
        BadTextCase{"DeepEmbeddings",
                    Repeat(u"\u202B", 200) + u"abc" + Repeat(u"\u2067", 200) + u"אב"},
        BadTextCase{"Controls", u"\x01\x02a\x0B\x0Cb\x1C\x85c\u2028\u2029d\u200B\uFEFF"},
        BadTextCase{"OneMebibyteOfManyScripts",
                    Repeat(u"Text نص טקסט 文字 ข้อความ पाठ 😀\u202E!\r\n", std::size_t{1} << 20)},
        BadTextCase{"OneMebibyteParagraph", Repeat(u"ab ", (std::size_t{1} << 20) + 5)}),
    [](const ::testing::TestParamInfo<BadTextCase>& tp) { return tp.param.name; });

TEST_F(TextRenderTest, FontsThatFailToLoadLeaveTheDefault) {
  TextPage page;
  page.box = RECT{0, 0, 100, 30};
  page.text = u"Fallback";
  page.size = 16;
  TextCanvas regular(100, 30);
  ASSERT_EQ(RenderPage(m_renderer, regular.canvas(), page), S_OK);
  for (std::int32_t style : {kGarbageFont, kTruncatedFont}) {
    TextCanvas canvas(100, 30);
    page.style = style;
    ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
    EXPECT_TRUE(canvas.GuardsIntact());
    EXPECT_LE(canvas.ChangedBounds().right, 100);
    if (style == kGarbageFont) {
      EXPECT_EQ(canvas.ToBgra8(), regular.ToBgra8());
    }
  }
}

// Every script's text, drawn again, is neither shaped nor rasterised again, and no font file
// is opened again.
class TextSecondDrawTest : public TextRenderTest,
                           public ::testing::WithParamInterface<const char16_t*> {};

TEST_P(TextSecondDrawTest, DoesNoWork) {
  TextPage page;
  page.box = RECT{0, 0, 300, 60};
  page.text = GetParam();
  page.size = 20;
  page.style = kBold;
  TextCanvas first(300, 60);
  ASSERT_EQ(RenderPage(m_renderer, first.canvas(), page), S_OK);
  const TextRendererStats before = m_renderer.Stats();
  EXPECT_GT(before.glyphsRasterised, 0u);
  TextCanvas second(300, 60);
  ASSERT_EQ(RenderPage(m_renderer, second.canvas(), page), S_OK);
  const TextRendererStats after = m_renderer.Stats();
  EXPECT_EQ(after.glyphsRasterised, before.glyphsRasterised);
  EXPECT_EQ(after.layoutsShaped, before.layoutsShaped);
  EXPECT_EQ(after.fontsLoaded, before.fontsLoaded);
  EXPECT_EQ(after.glyphsDrawn, 2 * before.glyphsDrawn);
  EXPECT_EQ(second.ToBgra8(), first.ToBgra8());
}

INSTANTIATE_TEST_SUITE_P(Scripts, TextSecondDrawTest,
                         ::testing::Values(u"نشرة الأخبار 2025", u"東京の天気、晴れ",
                                           u"हिन्दी समाचार", u"ข่าวภาษาไทย", u"News 🔥👍🏽"));

TEST_F(TextRenderTest, CachesServeTheSecondDraw) {
  TextPage page;
  page.box = RECT{0, 0, 200, 40};
  page.text = u"Cached glyphs";
  page.size = 20;
  TextCanvas first(200, 40);
  ASSERT_EQ(RenderPage(m_renderer, first.canvas(), page), S_OK);
  const TextRendererStats afterFirst = m_renderer.Stats();
  EXPECT_EQ(afterFirst.fontsLoaded, 1u);
  EXPECT_EQ(afterFirst.layoutsShaped, 1u);
  // 'C' 'a' 'c' 'h' 'e' 'd' 'g' 'l' 'y' 'p' 's': eleven distinct glyphs, twelve drawn.
  EXPECT_EQ(afterFirst.glyphsRasterised, 11u);
  EXPECT_EQ(afterFirst.glyphsDrawn, 12u);

  TextCanvas second(200, 40);
  ASSERT_EQ(RenderPage(m_renderer, second.canvas(), page), S_OK);
  const TextRendererStats afterSecond = m_renderer.Stats();
  EXPECT_EQ(afterSecond.fontsLoaded, 1u);
  EXPECT_EQ(afterSecond.layoutsShaped, 1u);
  EXPECT_EQ(afterSecond.glyphsRasterised, 11u);
  EXPECT_EQ(afterSecond.glyphsDrawn, 24u);
  EXPECT_EQ(second.ToBgra8(), first.ToBgra8());

  // Another size is new glyphs; another text with the same letters is a new layout only.
  page.size = 21;
  ASSERT_EQ(RenderPage(m_renderer, second.canvas(), page), S_OK);
  EXPECT_EQ(m_renderer.Stats().glyphsRasterised, 22u);
  page.size = 20;
  page.text = u"glyphs Cached";
  ASSERT_EQ(RenderPage(m_renderer, second.canvas(), page), S_OK);
  EXPECT_EQ(m_renderer.Stats().glyphsRasterised, 22u);
  EXPECT_EQ(m_renderer.Stats().layoutsShaped, 3u);
  EXPECT_EQ(m_renderer.Stats().fontsLoaded, 1u);
}

// A laid-out text keeps the bitmaps its glyphs were drawn from; once huge glyphs drawn after it
// have made the face give up the glyphs it used longest ago (the text's), the next draw of that
// text must take its glyphs afresh (made again, the same bytes), never read the bitmaps that
// were freed. Glyphs drawn since are kept.
TEST_F(TextRenderTest, KeptGlyphsAreTakenAfreshAfterTheFaceGaveThemUp) {
  TextPage page;
  page.box = RECT{0, 0, 200, 40};
  page.text = u"Cached glyphs";
  page.size = 20;
  TextCanvas first(200, 40);
  ASSERT_EQ(RenderPage(m_renderer, first.canvas(), page), S_OK);
  const std::vector<std::uint8_t> expected = first.ToBgra8();
  constexpr std::uint64_t kGlyphsOfThePage = 11;
  ASSERT_EQ(m_renderer.Stats().glyphsRasterised, kGlyphsOfThePage);

  // A full block at falling huge sizes, about a megabyte of coverage each, until the face passes
  // its bound and gives glyphs up.
  TextPage huge;
  huge.box = RECT{0, 0, 64, 64};
  huge.text = u"\u2588";
  CacheBudget& budget = GlyphCacheBudget();
  bool gaveUp = false;
  std::int32_t size = TextRenderer::kMaxFontSize;
  for (; size > 600 && !gaveUp; --size) {
    huge.size = size;
    const std::size_t held = budget.Held();
    TextCanvas scratch(64, 64);
    ASSERT_EQ(RenderPage(m_renderer, scratch.canvas(), huge), S_OK);
    gaveUp = budget.Held() < held;
  }
  ASSERT_TRUE(gaveUp);

  const std::uint64_t before = m_renderer.Stats().glyphsRasterised;
  TextCanvas again(200, 40);
  ASSERT_EQ(RenderPage(m_renderer, again.canvas(), page), S_OK);
  EXPECT_EQ(again.ToBgra8(), expected);
  EXPECT_EQ(m_renderer.Stats().glyphsRasterised - before, kGlyphsOfThePage);
  // The block drawn last is still there; and the page is current again.
  const std::uint64_t made = m_renderer.Stats().glyphsRasterised;
  huge.size = size + 1;
  TextCanvas scratch(64, 64);
  ASSERT_EQ(RenderPage(m_renderer, scratch.canvas(), huge), S_OK);
  TextCanvas warm(200, 40);
  ASSERT_EQ(RenderPage(m_renderer, warm.canvas(), page), S_OK);
  EXPECT_EQ(warm.ToBgra8(), expected);
  EXPECT_EQ(m_renderer.Stats().glyphsRasterised, made);
}

// A region draws all its texts in every frame: however many it shows, the second frame shapes
// none of them again; past the cache's bound the texts drawn longest ago go first.
TEST_F(TextRenderTest, LayoutCacheHoldsEveryTextOfAFrame) {
  TextCanvas canvas(200, 40);
  TextPage page;
  page.box = RECT{0, 0, 200, 40};
  page.size = 12;
  const auto draw = [&](int first, int count) {
    for (int i = first; i < first + count; ++i) {
      page.text = u"Line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                  std::u16string(1, static_cast<char16_t>(u'a' + i / 26 % 26)) +
                  std::u16string(1, static_cast<char16_t>(u'0' + i / 676 % 10));
      ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
    }
  };
  draw(0, 200);
  EXPECT_EQ(m_renderer.Stats().layoutsShaped, 200u);
  draw(0, 200);
  EXPECT_EQ(m_renderer.Stats().layoutsShaped, 200u);

  // 4,096 layouts are kept: after 4,100 texts the first four are shaped again, the rest not.
  draw(200, 3900);
  EXPECT_EQ(m_renderer.Stats().layoutsShaped, 4100u);
  draw(4, 4096);
  EXPECT_EQ(m_renderer.Stats().layoutsShaped, 4100u);
  draw(0, 4);
  EXPECT_EQ(m_renderer.Stats().layoutsShaped, 4104u);
}

// A renderer loads a fallback family only once the families before it fell short: each case
// draws with the style's font and the first family of its script's list that has the text
// (the CJK collection's Japanese face for Han, not its Chinese and Korean faces too).
TEST_F(TextRenderTest, FallbackLoadsOnlyTheFacesItDrawsWith) {
  struct Case {
    const char16_t* text;
    std::uint64_t fonts;
  };
  const Case cases[] = {
      {u"Latin only", 1}, {u"Tokyo 東京", 2}, {u"Seoul 서울", 2}, {u"東京 서울 ภาษา", 4}};
  for (const Case& c : cases) {
    TextRenderer renderer;
    TextCanvas canvas(200, 40);
    TextPage page;
    page.box = RECT{0, 0, 200, 40};
    page.text = c.text;
    ASSERT_EQ(RenderPage(renderer, canvas.canvas(), page), S_OK);
    EXPECT_GT(canvas.ChangedCount(), 0);
    EXPECT_EQ(renderer.Stats().fontsLoaded, c.fonts) << "case " << (&c - cases);
  }
}

TEST_F(TextRenderTest, PrepareLoadsTheFontBeforeTheFirstDraw) {
  m_renderer.Prepare(kBold);
  EXPECT_EQ(m_renderer.Stats().fontsLoaded, 1u);
  TextCanvas canvas(100, 30);
  TextPage page;
  page.box = RECT{0, 0, 100, 30};
  page.text = u"Bold";
  page.style = kBold;
  ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
  EXPECT_EQ(m_renderer.Stats().fontsLoaded, 1u);
}

TEST_F(TextRenderTest, RenderersOnSeveralThreadsDrawAlike) {
  // Renderers share the font lookup: the threads resolve the same style's font at the same time
  // (a weight and slant no other test asks for), then draw; the reference is drawn afterwards.
  TextPage page;
  page.box = RECT{0, 0, 120, 40};
  page.text = u"Threads";
  page.size = 20;
  page.style = kBoldItalic;
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  std::vector<std::vector<std::vector<std::uint8_t>>> images(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&page, &images, t] {
      TextRenderer renderer;
      renderer.SetStyleLookup(TestStyles());
      for (int round = 0; round < kRounds; ++round) {
        TextCanvas canvas(120, 40);
        RenderPage(renderer, canvas.canvas(), page);
        images[t].push_back(canvas.ToBgra8());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  TextCanvas reference(120, 40);
  ASSERT_EQ(RenderPage(m_renderer, reference.canvas(), page), S_OK);
  EXPECT_GT(reference.ChangedCount(), 0);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(images[t].size(), static_cast<std::size_t>(kRounds));
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(images[t][round], reference.ToBgra8()) << "thread " << t << " round " << round;
    }
  }
}

TEST_F(TextRenderTest, RenderersOnSeveralThreadsFallBackAlike) {
  // New renderers on several threads look up the same fallback fonts at the same time (the
  // preferred families, and the system's choice for a symbol no preferred family has).
  TextPage page;
  page.box = RECT{0, 0, 260, 40};
  page.text = u"東京 ภาษา हिन्दी 😀 \u2A0C";
  page.size = 18;
  constexpr int kThreads = 4;
  std::vector<std::vector<std::uint8_t>> images(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&page, &images, t] {
      TextRenderer renderer;
      TextCanvas canvas(260, 40);
      RenderPage(renderer, canvas.canvas(), page);
      images[t] = canvas.ToBgra8();
    });
  }
  for (std::thread& thread : threads) thread.join();
  TextCanvas reference(260, 40);
  ASSERT_EQ(RenderPage(m_renderer, reference.canvas(), page), S_OK);
  EXPECT_GE(m_renderer.Stats().fontsLoaded, 5u);  // DejaVu, CJK, Thai, Devanagari, emoji
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(images[t], reference.ToBgra8()) << "thread " << t;
}

TEST_F(TextRenderTest, OddTextDrawsWithoutFault) {
  // Lone surrogates, a pair, controls, characters the font lacks, a tab.
  const std::u16string texts[] = {
      std::u16string(1, u'\xD800') + u"a" + std::u16string(1, u'\xDC00'),
      u"\U0001F600 pair",
      std::u16string(u"nul\0in", 6),
      u"\x0001\x001F\x007F",
      u"\u4E2D\u6587\u5B57",
      u"tab\there",
      u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629"};
  for (const std::u16string& text : texts) {
    TextCanvas canvas(80, 40);
    TextPage page;
    page.box = RECT{0, 0, 80, 40};
    page.text = text;
    page.size = 16;
    EXPECT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
    EXPECT_TRUE(canvas.GuardsIntact());
  }
}

TEST_F(TextRenderTest, HugeSizesAreCapped) {
  TextCanvas canvas(64, 64);
  TextPage page;
  page.box = RECT{0, 0, 64, 64};
  page.text = u"\u2588";  // a full block
  page.size = INT32_MAX;
  page.verticalAlign = 1;
  ASSERT_EQ(RenderPage(m_renderer, canvas.canvas(), page), S_OK);
  EXPECT_TRUE(canvas.GuardsIntact());
  // Drawn at the largest size: the glyph covers the whole small box somewhere.
  EXPECT_GT(canvas.ChangedCount(), 0);
}

}  // namespace
}  // namespace trelm::engine
