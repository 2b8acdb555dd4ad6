// Golden images: fixed texts drawn on white through the render engine's text operations and
// compared with the PNG files in golden/, pixel by pixel with a small tolerance. The same cases
// run on Linux (the reference engine) and on Windows (TrelmEngine.dll under Wine) against the
// same files. TRELM_UPDATE_GOLDEN=1 in the environment rewrites the files instead (look at them
// before committing them). Every run also writes the images it drew to
// <build>/engine_text_out/ for inspection.
//
// The fonts are Debian's DejaVu Sans (fonts-dejavu-core) and Noto families (fonts-noto-core,
// fonts-noto-cjk, fonts-noto-color-emoji), which the setup script installs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/image/png_file.h"
#include "platform/bstr.h"
#include "tests/engine_text/engine_under_test.h"
#include "tests/engine_text/text_canvas.h"
#include "tests/engine_text/text_page.h"
#include "tests/support/temp_files.h"
#include "tools/writer/compound_file_writer.h"
#include "tools/writer/record_builder.h"

namespace trelm::engine {
namespace {

using text_test::TextCanvas;

// A channel may differ by this much (of 255) without counting; at most kMaxDiffering pixels
// (and never more than 1 in 500) may count.
constexpr int kChannelTolerance = 24;
constexpr std::int64_t kMaxDiffering = 8;

constexpr IntermediatePixel kWhite{0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF};

// The text styles of the cases, written into the region file's engine data.
constexpr std::int32_t kBoldShadow = 1;
constexpr std::int32_t kRightToLeft = 2;
constexpr std::int32_t kSyntheticBold = 3;     // a family with a regular face only
constexpr std::int32_t kSyntheticOblique = 4;  // the default family has no oblique face
constexpr std::int32_t kBold = 5;

struct StyleRecord {
  std::int32_t id;
  std::int32_t flags;  // bit 0 bold, bit 1 italic, bits 2-3 direction
  std::uint32_t shadow;
  std::int32_t shadowOffset;  // 1/64 pixel, both ways
  const char* family;
};

constexpr StyleRecord kStyles[] = {
    {kBoldShadow, 1, 0xC0000000, 2 * 64, ""},
    {kRightToLeft, 2 << 2, 0, 0, ""},
    {kSyntheticBold, 1, 0, 0, "Noto Sans Math"},
    {kSyntheticOblique, 2, 0, 0, "DejaVu Sans"},
    {kBold, 1, 0, 0, ""},
};

using text_test::TextPage;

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

struct GoldenCase {
  const char* name;
  std::int32_t width;
  std::int32_t height;
  std::vector<TextPage> pages;
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.name;
}

const char16_t kPangram[] = u"The quick brown fox jumps over the lazy dog, twice over.";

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
      // Arabic joined and shown right to left, the Latin word and the number inside it left to
      // right; aligned right, the paragraph's start.
      {"arabic",
       360,
       40,
       {Page(RECT{6, 4, 354, 36}, u"درجة الحرارة في Cairo اليوم 25 درجة", 20, 2)}},
      // Brackets mirror in right-to-left text.
      {"hebrew", 300, 40, {Page(RECT{6, 4, 294, 36}, u"חדשות (היום) [2025] מזג אוויר", 20, 2)}},
      // A left-to-right paragraph with an Arabic phrase, wrapped: lines are broken in logical
      // order, then each is reordered.
      {"mixed-wrap",
       170,
       110,
       {Page(RECT{6, 4, 164, 106}, u"The words أهلا وسهلا بكم mean welcome (in Arabic).", 17, 0)}},
      // Justified right-to-left lines reach both edges; the last keeps to the right.
      {"rtl-justify",
       170,
       110,
       {Page(RECT{6, 4, 164, 106}, u"نشرة الأخبار المسائية تبدأ الآن مع آخر التطورات في المنطقة",
             17, 3)}},
      // A style that sets the direction: neutral text and a Latin word laid out right to left.
      {"direction",
       200,
       40,
       {Page(RECT{6, 4, 194, 36}, u"(1) Item: 2.5!", 18, 0, 0xFF000000, 0, kRightToLeft)}},
      // Conjuncts and vowel signs of Devanagari (Noto Sans Devanagari, which DejaVu lacks).
      {"devanagari", 320, 50, {Page(RECT{6, 4, 314, 46}, u"क्षत्रिय स्वागत हिन्दी समाचार", 22, 0)}},
      // Thai, written without spaces, wraps at word boundaries; its marks stack.
      {"thai", 150, 110, {Page(RECT{6, 4, 144, 106}, u"ภาษาไทยไม่มีช่องว่างระหว่างคำในประโยค", 20, 0)}},
      // Chinese and Japanese wrap between ideographs, never before closing punctuation.
      {"chinese",
       150,
       110,
       {Page(RECT{6, 4, 144, 106}, u"今天的新闻：天气晴朗，气温二十五度。", 20, 0)}},
      {"japanese",
       150,
       130,
       {Page(RECT{6, 4, 144, 126}, u"東京では今日、晴れのち曇りでしょう。", 20, 0)}},
      {"korean", 200, 80, {Page(RECT{6, 4, 194, 76}, u"안녕하세요, 오늘의 뉴스입니다", 20, 0)}},
      // Colour emoji at the text's size: single, with a skin tone, a joined sequence, a flag, and
      // a heart asked for as emoji.
      {"emoji",
       300,
       40,
       {Page(RECT{6, 4, 294, 36}, u"News 🔥 👍🏽 👩‍💻 🇯🇵 ❤️ end", 20, 0)}},
      // A character no font has draws the style font's missing-glyph box.
      {"missing", 120, 40, {Page(RECT{6, 4, 114, 36}, u"A\u0378B", 20, 0)}},
      // Bold from a family without a bold face, oblique from one without an oblique face, and a
      // real bold face to compare with.
      {"synthetic",
       260,
       100,
       {Page(RECT{6, 4, 254, 34}, u"Synthetic bold", 22, 0, 0xFF000000, 0, kSyntheticBold),
        Page(RECT{6, 34, 254, 64}, u"Synthetic oblique", 22, 0, 0xFF000000, 0, kSyntheticOblique),
        Page(RECT{6, 64, 254, 96}, u"Bold Thai: ภาษาไทย", 22, 0, 0xFF000000, 0, kBold)}},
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

// A region file holding only the engine data with the cases' text styles.
void WriteStyles(const std::filesystem::path& path) {
  writer::RecordBuilder records;
  for (const StyleRecord& s : kStyles) {
    writer::RecordBuilder style;
    const std::string family = s.family;
    style.I32(s.id).I32(s.flags).I32(0).U32(s.shadow).I32(s.shadowOffset).I32(s.shadowOffset);
    style.I32(static_cast<std::int32_t>(family.size())).Ansi(family);
    records.Record(7103, style);
  }
  writer::RecordBuilder stream;
  stream.Begin(7000).Int(7001, 1).Bytes(records.bytes()).End();
  writer::CompoundFileWriter file;
  file.AddStream(std::string_view("Engine Storage/Engine Stream"), stream.bytes());
  const std::u8string utf8 = path.u8string();
  file.WriteFile(std::string(utf8.begin(), utf8.end()));
}

class TextGoldenTest : public ::testing::TestWithParam<GoldenCase> {
 protected:
  static void SetUpTestSuite() {
    s_dir = new testsupport::TempDir();
    WriteStyles(s_dir->File("styles.rgn"));
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  static testsupport::TempDir* s_dir;
};

testsupport::TempDir* TextGoldenTest::s_dir = nullptr;

// The engine's text sequence for one page, as the system makes it.
void DrawPage(IRenderEngine* engine, TextCanvas& canvas, const TextPage& page) {
  RECT draw{0, 0, canvas.width(), canvas.height()};
  RECT box = page.box;
  ASSERT_EQ(engine->SetTextWidth(box.right - box.left), S_OK);
  ASSERT_EQ(engine->SetTextValue3204(page.align), S_OK);
  ASSERT_EQ(engine->SetTextValue3205(page.style), S_OK);
  ASSERT_EQ(engine->SetTextValue3206(page.verticalAlign), S_OK);
  Bstr text(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(page.text.data()),
                              static_cast<UINT>(page.text.size())));
  ASSERT_EQ(engine->SetText(text.get(), page.size, static_cast<LONG>(page.argb)), S_OK);
  ASSERT_EQ(engine->RenderText(&draw, &box, &draw, reinterpret_cast<BYTE*>(canvas.canvas().pixels),
                               static_cast<LONG>(canvas.width() * canvas.height() * 8)),
            S_OK);
  ASSERT_EQ(engine->EndText(), S_OK);
}

TEST_P(TextGoldenTest, MatchesTheGoldenImage) {
  const GoldenCase& c = GetParam();
  std::string why;
  ComPtr<IRenderEngine> engine = text_test::EngineUnderTest(why);
  ASSERT_TRUE(engine) << why;
  const WideString path = testsupport::ToWide(s_dir->File("styles.rgn"));
  Bstr file(SysAllocStringLen(path.data(), static_cast<UINT>(path.size())));
  ASSERT_EQ(engine->SetRegionFile(file.get()), S_OK);

  TextCanvas canvas(c.width, c.height, kWhite);
  for (const TextPage& page : c.pages) DrawPage(engine.Get(), canvas, page);
  ASSERT_TRUE(canvas.GuardsIntact());
  const std::vector<std::uint8_t> actual = canvas.ToBgra8();

  std::filesystem::create_directories(OutputDir());
  // Opaque pictures: the files hold RGB.
  const BgraRows rows{actual.data(), c.width, c.height, static_cast<std::ptrdiff_t>(c.width) * 4};
  ASSERT_TRUE(WritePngFile(OutputDir() + "/" + c.name + ".png", rows, PngAlpha::Drop));
  const std::string goldenPath = SourceDir() + "/tests/engine_text/golden/" + c.name + ".png";
  if (UpdateRequested()) {
    ASSERT_TRUE(WritePngFile(goldenPath, rows, PngAlpha::Drop));
    GTEST_SKIP() << "rewrote " << goldenPath;
  }

  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> golden;
  ASSERT_TRUE(ReadPngFile(goldenPath, width, height, golden))
      << goldenPath << " is missing; run with TRELM_UPDATE_GOLDEN=1 to make it";
  ASSERT_EQ(width, c.width);
  ASSERT_EQ(height, c.height);
  std::int64_t differing = 0;
  int worst = 0;
  for (std::size_t i = 0; i < actual.size(); i += 4) {
    int pixelWorst = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      pixelWorst = std::max(pixelWorst, std::abs(int{actual[i + k]} - int{golden[i + k]}));
    }
    worst = std::max(worst, pixelWorst);
    if (pixelWorst > kChannelTolerance) ++differing;
  }
  const std::int64_t allowed =
      std::min<std::int64_t>(kMaxDiffering, static_cast<std::int64_t>(actual.size() / 4) / 500);
  EXPECT_LE(differing, allowed) << c.name << ": " << differing << " pixels differ (worst by "
                                << worst << "); see " << OutputDir() << "/" << c.name << ".png";
}

INSTANTIATE_TEST_SUITE_P(Images, TextGoldenTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& tp) {
                           std::string name = tp.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace trelm::engine
