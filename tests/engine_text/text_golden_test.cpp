// Golden images: fixed texts drawn on white and compared with the PNG files in golden/, pixel by
// pixel with a small tolerance. TRELM_UPDATE_GOLDEN=1 in the environment rewrites the files
// instead (look at them before committing them). Every run also writes the images it drew to
// <build>/engine_text_out/ for inspection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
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

// A channel may differ by this much (of 255) without counting; at most kMaxDiffering pixels
// (and never more than 1 in 500) may count.
constexpr int kChannelTolerance = 24;
constexpr std::int64_t kMaxDiffering = 8;

constexpr IntermediatePixel kWhite{0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};
constexpr std::int32_t kBoldShadow = 1;

const char16_t kPangram[] = u"The quick brown fox jumps over the lazy dog, twice over.";

struct GoldenCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::vector<TextPage> pages;
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.name;
}

TextPage Page(RECT box, std::u16string text, std::int32_t size, std::int32_t align = 0,
              std::uint32_t argb = 0xFF000000, std::int32_t vertical = 0, std::int32_t style = 0) {
  TextPage page;
  page.box = box;
  page.text = std::move(text);
  page.size = size;
  page.align = align;
  page.argb = argb;
  page.verticalAlign = vertical;
  page.style = style;
  return page;
}

std::vector<GoldenCase> Cases() {
  const RECT wide{6, 4, 194, 36};
  const RECT block{6, 4, 154, 116};
  return {
      {"left", 200, 40, {Page(wide, u"Left aligned", 20, 0)}},
      {"centre", 200, 40, {Page(wide, u"Centred", 20, 1)}},
      {"right", 200, 40, {Page(wide, u"Right", 20, 2)}},
      {"wrap", 160, 120, {Page(block, kPangram, 15, 0)}},
      {"justify", 160, 120, {Page(block, kPangram, 15, 3)}},
      {"crlf", 200, 80, {Page(RECT{6, 4, 194, 76}, u"First line\r\nSecond line\nThird", 16)}},
      {"sizes",
       200,
       80,
       {Page(RECT{6, 4, 194, 24}, u"Small 10 px text", 10),
        Page(RECT{6, 24, 194, 76}, u"Large 40", 40)}},
      {"colour",
       200,
       60,
       {Page(RECT{6, 4, 194, 56}, u"Red and", 24, 0, 0xFFD02020),
        Page(RECT{6, 4, 194, 56}, u"translucent blue", 24, 2, 0x802040FF, 2)}},
      {"vertical",
       200,
       90,
       {Page(RECT{6, 4, 64, 86}, u"Top", 14, 0, 0xFF000000, 0),
        Page(RECT{70, 4, 130, 86}, u"Middle", 14, 1, 0xFF000000, 1),
        Page(RECT{136, 4, 194, 86}, u"Bottom", 14, 2, 0xFF000000, 2)}},
      {"style",
       200,
       50,
       {Page(RECT{6, 4, 194, 46}, u"Bold shadow", 26, 1, 0xFFFFD040, 1, kBoldShadow)}},
  };
}

std::string SourceDir() {
  const char* dir = std::getenv("TRELM_SOURCE_DIR");
  return dir ? dir : TRELM_TEXT_SOURCE_DIR;
}

std::string OutputDir() {
  const char* dir = std::getenv("TRELM_BINARY_DIR");
  return (dir ? std::string(dir) : std::filesystem::temp_directory_path().string()) +
         "/engine_text_out";
}

bool UpdateRequested() {
  const char* update = std::getenv("TRELM_UPDATE_GOLDEN");
  return update && *update && std::string(update) != "0";
}

class TextGoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(TextGoldenTest, MatchesTheGoldenImage) {
  const GoldenCase& c = GetParam();
  TextRenderer renderer;
  renderer.SetStyleLookup([](std::int32_t id) -> std::optional<TextLook> {
    if (id != kBoldShadow) return std::nullopt;
    TextLook look;
    look.bold = true;
    look.shadowArgb = 0xC0000000;
    look.shadowDx = 2 * 64;
    look.shadowDy = 2 * 64;
    return look;
  });
  TextCanvas canvas(c.width, c.height, kWhite);
  for (const TextPage& page : c.pages) ASSERT_EQ(RenderPage(renderer, canvas.canvas(), page), S_OK);
  ASSERT_TRUE(canvas.GuardsIntact());
  const std::vector<std::uint8_t> actual = canvas.ToRgb8();

  std::filesystem::create_directories(OutputDir());
  ASSERT_TRUE(text_test::WritePng(OutputDir() + "/" + c.name + ".png", c.width, c.height, actual));
  const std::string goldenPath = SourceDir() + "/tests/engine_text/golden/" + c.name + ".png";
  if (UpdateRequested()) {
    ASSERT_TRUE(text_test::WritePng(goldenPath, c.width, c.height, actual));
    GTEST_SKIP() << "rewrote " << goldenPath;
  }

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> golden;
  ASSERT_TRUE(text_test::ReadPng(goldenPath, width, height, golden))
      << goldenPath << " is missing; run with TRELM_UPDATE_GOLDEN=1 to make it";
  ASSERT_EQ(width, c.width);
  ASSERT_EQ(height, c.height);
  std::int64_t differing = 0;
  int worst = 0;
  for (std::size_t i = 0; i < actual.size(); i += 3) {
    int pixelWorst = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      pixelWorst = std::max(pixelWorst, std::abs(int{actual[i + k]} - int{golden[i + k]}));
    }
    worst = std::max(worst, pixelWorst);
    if (pixelWorst > kChannelTolerance) ++differing;
  }
  const std::int64_t allowed =
      std::min<std::int64_t>(kMaxDiffering, static_cast<std::int64_t>(actual.size() / 3) / 500);
  EXPECT_LE(differing, allowed) << c.name << ": " << differing << " pixels differ (worst by "
                                << worst << "); see " << OutputDir() << "/" << c.name << ".png";
}

INSTANTIATE_TEST_SUITE_P(Images, TextGoldenTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& tp) {
                           return std::string(tp.param.name);
                         });

}  // namespace
}  // namespace trelm::engine
