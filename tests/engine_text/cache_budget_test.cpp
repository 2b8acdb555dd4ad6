// The budget the text caches of every renderer of the process share: many renderers filling
// their caches hold at most about twice the budget between them, where each bounded on its own
// they would hold several times it, and what their layouts kept stays right after a cache gave
// its entries up.
#include "engine/text/cache_budget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/text/text_renderer.h"
#include "tests/engine_text/text_canvas.h"
#include "tests/engine_text/text_page.h"

namespace trelm::engine {
namespace {

using text_test::RenderPage;
using text_test::TextCanvas;
using text_test::TextPage;

std::vector<std::uint8_t> Draw(TextRenderer& renderer, const TextPage& page) {
  TextCanvas canvas(page.box.right, page.box.bottom);
  EXPECT_EQ(RenderPage(renderer, canvas.canvas(), page), S_OK);
  return canvas.ToBgra8();
}

TEST(CacheBudgetTest, GlyphCachesOfManyRenderersShareTheProcessBudget) {
  CacheBudget& budget = GlyphCacheBudget();
  const std::size_t start = budget.Held();
  TextPage page;
  page.box = RECT{0, 0, 200, 40};
  page.text = u"Cached glyphs";
  page.size = 20;
  // A full block at huge sizes: most of a megabyte of coverage each.
  TextPage huge;
  huge.box = RECT{0, 0, 64, 64};
  huge.text = u"\u2588";
  constexpr int kRenderers = 8;
  constexpr int kSizes = 32;

  std::vector<std::unique_ptr<TextRenderer>> renderers;
  std::vector<std::vector<std::uint8_t>> expected;
  for (int r = 0; r < kRenderers; ++r) {
    renderers.push_back(std::make_unique<TextRenderer>());
    expected.push_back(Draw(*renderers.back(), page));
  }
  std::size_t oneRenderer = 0;  // what one renderer's huge glyphs take, alone in the process
  std::size_t peak = 0;
  for (int r = 0; r < kRenderers; ++r) {
    for (int i = 0; i < kSizes; ++i) {
      huge.size = TextRenderer::kMaxFontSize - i;
      Draw(*renderers[r], huge);
      peak = std::max(peak, budget.Held() - start);
    }
    if (r == 0) oneRenderer = budget.Held() - start;
  }
  // Each renderer's face stays within its own bound (64 MiB), and all of them together would
  // hold well over twice the budget.
  ASSERT_LT(oneRenderer, std::size_t{48} << 20);
  ASSERT_GT(oneRenderer * kRenderers, 2 * budget.bytes() + (std::size_t{16} << 20));
  EXPECT_LE(peak, 2 * budget.bytes() + (std::size_t{2} << 20));

  // The glyphs each renderer's layout kept are taken afresh where its cache was emptied.
  for (int r = 0; r < kRenderers; ++r) {
    EXPECT_EQ(Draw(*renderers[r], page), expected[r]) << "renderer " << r;
  }
  renderers.clear();
  EXPECT_EQ(budget.Held(), start);
}

TEST(CacheBudgetTest, LayoutCachesOfManyRenderersShareTheProcessBudget) {
  CacheBudget& budget = LayoutCacheBudget();
  const std::size_t start = budget.Held();
  constexpr int kRenderers = 6;
  constexpr int kTexts = 4;
  constexpr std::size_t kWords = std::size_t{1} << 17;  // a few megabytes of layout each
  std::vector<std::u16string> texts;
  for (int t = 0; t < kTexts; ++t) {
    std::u16string text;
    text.reserve(kWords * 3);
    for (std::size_t w = 0; w < kWords; ++w) {
      text += static_cast<char16_t>(u'a' + t);
      text += u"b ";
    }
    texts.push_back(std::move(text));
  }
  TextPage page;
  page.box = RECT{0, 0, 200, 40};
  std::vector<std::unique_ptr<TextRenderer>> renderers;
  std::size_t oneRenderer = 0;  // what one renderer's layouts take, alone in the process
  std::size_t peak = 0;
  for (int r = 0; r < kRenderers; ++r) {
    renderers.push_back(std::make_unique<TextRenderer>());
    for (const std::u16string& text : texts) {
      page.text = text;
      Draw(*renderers.back(), page);
      peak = std::max(peak, budget.Held() - start);
    }
    if (r == 0) oneRenderer = budget.Held() - start;
  }
  const std::size_t oneLayout = oneRenderer / kTexts;
  ASSERT_LT(oneRenderer, std::size_t{64} << 20);  // within a renderer's own bound
  ASSERT_GT(oneRenderer * kRenderers, 2 * budget.bytes() + oneLayout);
  EXPECT_LE(peak, 2 * budget.bytes() + oneLayout);
  // The renderer drawn last kept at least the layout it drew last: it is drawn again unshaped.
  const std::uint64_t shaped = renderers.back()->Stats().layoutsShaped;
  Draw(*renderers.back(), page);
  EXPECT_EQ(renderers.back()->Stats().layoutsShaped, shaped);
  renderers.clear();
  EXPECT_EQ(budget.Held(), start);
}

// Many regions' faces hold more than the budget between them, each more than its share, and one
// more region draws a headline whose glyphs take more than its share. While the process holds
// less than twice the budget, its face keeps the glyphs of the text it draws: the frames after
// the first rasterise nothing (where emptying the cache at every glyph made it rasterise the
// text again in every frame). Past twice the budget it keeps no more than its share.
TEST(CacheBudgetTest, AHeadlineLargerThanItsShareIsRasterisedOnceWhileTheProcessAllowsIt) {
  CacheBudget& budget = GlyphCacheBudget();
  struct Case {
    const char* name;
    int others;
    std::int32_t otherSize;  // of the full block each other region drew
    bool kept;
  };
  const Case cases[] = {{"others hold 1.6 times the budget", 200, 800, true},
                        {"others hold more than twice the budget", 240, 880, false}};
  TextPage headline;
  headline.box = RECT{0, 0, 1920, 1080};
  headline.text = u"Breaking news tonight!!";
  headline.size = 500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t start = budget.Held();
    std::vector<std::unique_ptr<TextRenderer>> others;
    TextPage block;
    block.box = RECT{0, 0, 64, 64};
    block.text = u"\u2588";
    block.size = c.otherSize;
    for (int i = 0; i < c.others; ++i) {
      others.push_back(std::make_unique<TextRenderer>());
      Draw(*others.back(), block);
    }
    const std::size_t othersHold = budget.Held() - start;
    ASSERT_GT(othersHold, budget.bytes() + budget.bytes() / 2);
    ASSERT_EQ(othersHold > 2 * budget.bytes(), !c.kept);

    TextRenderer renderer;
    const std::vector<std::uint8_t> first = Draw(renderer, headline);
    const std::uint64_t rasterised = renderer.Stats().glyphsRasterised;
    ASSERT_GT(rasterised, 10u);
    for (int frame = 1; frame < 4; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      EXPECT_EQ(Draw(renderer, headline), first);
      const std::size_t held = budget.Held() - start - othersHold;
      if (c.kept) {
        EXPECT_GT(held, budget.Share()) << "the headline fits its share: the case shows nothing";
        EXPECT_EQ(renderer.Stats().glyphsRasterised, rasterised) << "glyphs rasterised again";
      } else {
        // Its share, and the glyph drawn last: the headline's largest is below 100 KB.
        EXPECT_LE(held, budget.Share() + (std::size_t{100} << 10));
        EXPECT_GT(renderer.Stats().glyphsRasterised, rasterised * frame);
      }
    }
  }
}

}  // namespace
}  // namespace trelm::engine
