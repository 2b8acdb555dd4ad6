// Speed of the text renderer: one lower-third line at 1920x1080, drawn again (the steady state
// of a running graphic: every cache warm), with a text that changes every frame (shaped anew,
// glyphs cached), and the first draw of a new renderer (font loading included).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/text/text_renderer.h"
#include "tests/engine_text/text_page.h"

namespace trelm::engine {
namespace {

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;

text_test::TextPage LowerThird() {
  text_test::TextPage page;
  page.box = RECT{160, 850, 1760, 950};
  page.text = u"Breaking news: the harbour bridge reopens to traffic after repairs";
  page.size = 48;
  page.argb = 0xFFFFFFFF;
  page.verticalAlign = 1;
  return page;
}

void BM_LowerThirdLine(benchmark::State& state) {
  std::vector<IntermediatePixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  Canvas canvas{pixels.data(), kWidth, kHeight};
  TextRenderer renderer;
  const text_test::TextPage page = LowerThird();
  text_test::RenderPage(renderer, canvas, page);
  for (auto _ : state) {
    text_test::RenderPage(renderer, canvas, page);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["glyphs_rasterised"] = static_cast<double>(renderer.Stats().glyphsRasterised);
}
BENCHMARK(BM_LowerThirdLine)->Unit(benchmark::kMicrosecond);

void BM_LowerThirdChangingText(benchmark::State& state) {
  std::vector<IntermediatePixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  Canvas canvas{pixels.data(), kWidth, kHeight};
  TextRenderer renderer;
  text_test::TextPage page = LowerThird();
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
BENCHMARK(BM_LowerThirdChangingText)->Unit(benchmark::kMicrosecond);

void BM_FirstDrawOfANewRenderer(benchmark::State& state) {
  std::vector<IntermediatePixel> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  Canvas canvas{pixels.data(), kWidth, kHeight};
  const text_test::TextPage page = LowerThird();
  for (auto _ : state) {
    TextRenderer renderer;
    text_test::RenderPage(renderer, canvas, page);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_FirstDrawOfANewRenderer)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trelm::engine
