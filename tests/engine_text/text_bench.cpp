// Speed of the text renderer: one lower-third line at 1920x1080 in Latin, Arabic and Japanese
// script, drawn again (the steady state of a running graphic: every cache warm), a board of many
// texts drawn again, a text that changes every frame (shaped anew, glyphs cached), and the first
// draw of a new renderer (font loading included), and a headline drawn again while other
// regions fill the process's glyph budget.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/text/text_renderer.h"
#include "tests/engine_text/text_page.h"

namespace trelm::engine {
namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

const char16_t kLatin[] = u"Breaking news: the harbour bridge reopens to traffic after repairs";
const char16_t kArabic[] = u"عاجل: إعادة فتح جسر الميناء أمام حركة المرور بعد أعمال الإصلاح";
const char16_t kJapanese[] = u"速報：港の橋が修理を終えて交通に再開されました";

text_test::TextPage LowerThird(const char16_t* text) {
  text_test::TextPage page;
  page.box = RECT{160, 850, 1760, 950};
  page.text = text;
  page.size = 48;
  page.argb = 0xFFFFFFFF;
  page.verticalAlign = 1;
  return page;
}

void BM_LowerThirdLine(benchmark::State& state, const char16_t* text) {
  std::vector<IntermediatePixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  Canvas canvas{pixels.data(), kWidth, kHeight};
  TextRenderer renderer;
  const text_test::TextPage page = LowerThird(text);
  text_test::RenderPage(renderer, canvas, page);
  const TextRendererStats warm = renderer.Stats();
  for (auto _ : state) {
    text_test::RenderPage(renderer, canvas, page);
    benchmark::DoNotOptimize(pixels.data());
  }
  // A running graphic shapes and rasterises nothing after its first frame.
  const TextRendererStats after = renderer.Stats();
  if (after.glyphsRasterised != warm.glyphsRasterised ||
      after.layoutsShaped != warm.layoutsShaped) {
    state.SkipWithError("a warm draw shaped or rasterised");
  }
  state.counters["glyphs_rasterised"] = static_cast<double>(warm.glyphsRasterised);
}
BENCHMARK_CAPTURE(BM_LowerThirdLine, Latin, kLatin)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LowerThirdLine, Arabic, kArabic)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LowerThirdLine, Japanese, kJapanese)->Unit(benchmark::kMicrosecond);

// A results board: `count` text boxes of different texts (rows of a table), all drawn in every
// frame. Warm, none is shaped again.
void BM_ManyTexts(benchmark::State& state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  std::vector<IntermediatePixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  Canvas canvas{pixels.data(), kWidth, kHeight};
  TextRenderer renderer;
  std::vector<text_test::TextPage> pages;
  const std::int32_t rows = kHeight / 20;
  for (std::int32_t i = 0; i < count; ++i) {
    text_test::TextPage page;
    const std::int32_t left = i / rows * 240;
    const std::int32_t top = i % rows * 20;
    page.box = RECT{left, top, left + 240, top + 20};
    page.text = u"Result " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u" " +
                std::u16string(1, static_cast<char16_t>(u'0' + i / 26 % 10)) + u"-" +
                std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    page.size = 16;
    page.argb = 0xFFFFFFFF;
    pages.push_back(page);
  }
  for (const text_test::TextPage& page : pages) text_test::RenderPage(renderer, canvas, page);
  const TextRendererStats warm = renderer.Stats();
  for (auto _ : state) {
    for (const text_test::TextPage& page : pages) text_test::RenderPage(renderer, canvas, page);
    benchmark::DoNotOptimize(pixels.data());
  }
  if (renderer.Stats().layoutsShaped != warm.layoutsShaped) {
    state.SkipWithError("a warm draw shaped");
  }
}
BENCHMARK(BM_ManyTexts)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_LowerThirdChangingText(benchmark::State& state, const char16_t* text) {
  std::vector<IntermediatePixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  Canvas canvas{pixels.data(), kWidth, kHeight};
  TextRenderer renderer;
  text_test::TextPage page = LowerThird(text);
  const std::u16string base = page.text;
  text_test::RenderPage(renderer, canvas, page);
  std::uint32_t frame = 0;
  for (auto _ : state) {
    // A counter at the end makes every frame's text new to the layout cache.
    page.text = base;
    for (std::uint32_t n = ++frame; n; n /= 10) page.text += static_cast<char16_t>(u'0' + n % 10);
    text_test::RenderPage(renderer, canvas, page);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK_CAPTURE(BM_LowerThirdChangingText, Latin, kLatin)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LowerThirdChangingText, Arabic, kArabic)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LowerThirdChangingText, Japanese, kJapanese)->Unit(benchmark::kMicrosecond);

void BM_FirstDrawOfANewRenderer(benchmark::State& state, const char16_t* text) {
  std::vector<IntermediatePixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  Canvas canvas{pixels.data(), kWidth, kHeight};
  const text_test::TextPage page = LowerThird(text);
  for (auto _ : state) {
    TextRenderer renderer;
    text_test::RenderPage(renderer, canvas, page);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK_CAPTURE(BM_FirstDrawOfANewRenderer, Latin, kLatin)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstDrawOfANewRenderer, Arabic, kArabic)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstDrawOfANewRenderer, Japanese, kJapanese)->Unit(benchmark::kMillisecond);

// The same while another renderer (another loaded region) holds the fonts: the new renderer
// makes its own faces over the bytes the process holds already.
void BM_FirstDrawBesideAnotherRenderer(benchmark::State& state, const char16_t* text) {
  std::vector<IntermediatePixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  Canvas canvas{pixels.data(), kWidth, kHeight};
  const text_test::TextPage page = LowerThird(text);
  TextRenderer other;
  text_test::RenderPage(other, canvas, page);
  for (auto _ : state) {
    TextRenderer renderer;
    text_test::RenderPage(renderer, canvas, page);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK_CAPTURE(BM_FirstDrawBesideAnotherRenderer, Latin, kLatin)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FirstDrawBesideAnotherRenderer, Japanese, kJapanese)
    ->Unit(benchmark::kMillisecond);

// A headline of `size` pixels drawn again while 200 other loaded regions' faces hold 1.6 times
// the process's glyph budget between them (a full block at 800 pixels each): at 500 pixels its
// glyphs take more than the face's share of the budget.
void BM_HeadlineBesideFullGlyphCaches(benchmark::State& state) {
  std::vector<IntermediatePixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  Canvas canvas{pixels.data(), kWidth, kHeight};
  std::vector<std::unique_ptr<TextRenderer>> others;
  text_test::TextPage block;
  block.box = RECT{0, 0, 64, 64};
  block.text = u"\u2588";
  block.size = 800;
  for (int i = 0; i < 200; ++i) {
    others.push_back(std::make_unique<TextRenderer>());
    text_test::RenderPage(*others.back(), canvas, block);
  }
  text_test::TextPage headline;
  headline.box = RECT{0, 0, kWidth, kHeight};
  headline.text = u"Breaking news tonight!!";
  headline.size = static_cast<std::int32_t>(state.range(0));
  headline.argb = 0xFFFFFFFF;
  TextRenderer renderer;
  text_test::RenderPage(renderer, canvas, headline);
  const std::uint64_t warm = renderer.Stats().glyphsRasterised;
  for (auto _ : state) {
    text_test::RenderPage(renderer, canvas, headline);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["rasterised_per_frame"] =
      benchmark::Counter(static_cast<double>(renderer.Stats().glyphsRasterised - warm),
                         benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_HeadlineBesideFullGlyphCaches)->Arg(260)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelm::engine
