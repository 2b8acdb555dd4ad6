// The font bytes the renderers of a process share: many renderers drawing the same fonts hold
// one copy of each, the copy goes with the last renderer, and the faces of one collection taken
// under different families share the collection's bytes. Checked through the font layer's own
// count and, independently of it, through what the process holds: on Linux the mappings of the
// font file, on Windows (where the bytes are copied out of GDI onto the heap) the heap.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/text/font_bytes.h"
#include "engine/text/font_lookup.h"
#include "engine/text/text_renderer.h"
#include "tests/engine_text/text_canvas.h"
#include "tests/engine_text/text_page.h"
#include "tests/hardening/alloc_tracker.h"

namespace trelm::engine {
namespace {

using text_test::RenderPage;
using text_test::TextCanvas;
using text_test::TextPage;

constexpr char kCjkFamily[] = "Noto Sans CJK JP";

// Latin in the default family, Japanese and Korean from the CJK collection (two of its faces,
// taken by fallback under two families).
TextPage CjkPage() {
  TextPage page;
  page.box = RECT{0, 0, 300, 40};
  page.text = u"Tokyo 東京 서울";
  page.size = 20;
  return page;
}

std::vector<std::uint8_t> Draw(TextRenderer& renderer, const TextPage& page) {
  TextCanvas canvas(300, 40);
  EXPECT_EQ(RenderPage(renderer, canvas.canvas(), page), S_OK);
  return canvas.ToBgra8();
}

// The size of the CJK collection, as the platform hands it over.
std::uint64_t CjkCollectionBytes() {
  int index = 0;
  hb_blob_t* blob = LoadFontBytes(FindFamily(kCjkFamily, false, false, true), index);
  const std::uint64_t length = hb_blob_get_length(blob);
  hb_blob_destroy(blob);
  return length;
}

FontBytesHeld Minus(const FontBytesHeld& a, const FontBytesHeld& b) {
  return FontBytesHeld{a.buffers - b.buffers, a.bytes - b.bytes};
}

#ifndef _WIN32
// How many times the process maps the file at `path`.
int MappingsOf(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.size() >= path.size() &&
        line.compare(line.size() - path.size(), path.size(), path) == 0) {
      ++count;
    }
  }
  return count;
}
#endif

class FontBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (FindFamily(kCjkFamily, false, false, true).empty()) {
      GTEST_SKIP() << kCjkFamily << " is not installed";
    }
  }
};

TEST_F(FontBytesTest, RenderersDrawingTheSameFontsHoldOneCopy) {
  const TextPage page = CjkPage();
  const std::uint64_t cjkBytes = CjkCollectionBytes();
  ASSERT_GT(cjkBytes, std::uint64_t{4} << 20);  // many megabytes
  const FontBytesHeld before = HeldFontBytes();
  auto first = std::make_unique<TextRenderer>();
  const std::vector<std::uint8_t> image = Draw(*first, page);
  const FontBytesHeld one = HeldFontBytes();
  // DejaVu Sans and the CJK collection, whose Japanese and Korean faces share its bytes.
  const FontBytesHeld held = Minus(one, before);
  EXPECT_EQ(held.buffers, 2u);
  EXPECT_GT(held.bytes, cjkBytes);
#ifndef _WIN32
  const std::string cjkFile = FindFamily(kCjkFamily, false, false, true).id;
  const int mappedByOne = MappingsOf(cjkFile);
  EXPECT_GE(mappedByOne, 1);
#endif
  const std::int64_t heapByOne = hardening::LiveBytes();

  std::vector<std::unique_ptr<TextRenderer>> more;
  for (int i = 0; i < 11; ++i) {
    more.push_back(std::make_unique<TextRenderer>());
    EXPECT_EQ(Draw(*more.back(), page), image) << "renderer " << i + 2;
    EXPECT_EQ(more.back()->Stats().fontsLoaded, first->Stats().fontsLoaded);
  }
  EXPECT_EQ(HeldFontBytes(), one);
#ifndef _WIN32
  EXPECT_EQ(MappingsOf(cjkFile), mappedByOne);
#endif
  // Eleven more renderers' faces, layouts and glyphs take far less than one more copy.
  EXPECT_LT(hardening::LiveBytes() - heapByOne, static_cast<std::int64_t>(cjkBytes / 4));

  more.clear();
  EXPECT_EQ(HeldFontBytes(), one);  // the first renderer still draws with them
  EXPECT_EQ(Draw(*first, page), image);
  first.reset();
  EXPECT_EQ(HeldFontBytes(), before);
#ifndef _WIN32
  EXPECT_EQ(MappingsOf(cjkFile), 0);
#endif

  // Loaded again once no renderer holds them.
  TextRenderer again;
  EXPECT_EQ(Draw(again, page), image);
  EXPECT_EQ(HeldFontBytes(), one);
}

TEST_F(FontBytesTest, SourcesOfTheSameBytesShareThem) {
  // The Japanese and Korean faces of the collection asked for directly, as two sources.
  const FontSource japanese = FindFamily(kCjkFamily, false, false, true);
  const FontSource korean = FindFamily("Noto Sans CJK KR", false, false, true);
  if (korean.empty()) GTEST_SKIP() << "Noto Sans CJK KR is not installed";
  ASSERT_FALSE(japanese == korean);
  const FontBytesHeld before = HeldFontBytes();
  int japaneseIndex = -1;
  int koreanIndex = -1;
  hb_blob_t* a = SharedFontBytes(japanese, japaneseIndex);
  hb_blob_t* b = SharedFontBytes(korean, koreanIndex);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(hb_blob_get_data(a, nullptr), hb_blob_get_data(b, nullptr));
  EXPECT_NE(japaneseIndex, koreanIndex);  // each source keeps its own face of the collection
  EXPECT_EQ(Minus(HeldFontBytes(), before).buffers, 1u);
  hb_blob_destroy(a);
  EXPECT_EQ(Minus(HeldFontBytes(), before).buffers, 1u);
  hb_blob_destroy(b);
  EXPECT_EQ(HeldFontBytes(), before);
}

// A first draw whose n-th allocation fails, for every n it reaches: whatever the draw had
// loaded goes with its renderer, the bytes of a face it could not make among them.
TEST_F(FontBytesTest, BytesGoWithTheRendererAfterADrawRanOutOfMemory) {
  const TextPage page = CjkPage();
  const FontBytesHeld before = HeldFontBytes();
  for (std::uint64_t n = 1;; ++n) {
    auto renderer = std::make_unique<TextRenderer>();
    TextCanvas canvas(300, 40);
    hardening::AllocationWindow window(n);
    RenderPage(*renderer, canvas.canvas(), page);
    const bool failed = window.End().failed;
    renderer.reset();
    ASSERT_EQ(HeldFontBytes(), before) << "allocation " << n << " failed";
    if (!failed) break;
  }
}

TEST_F(FontBytesTest, FontsThatCannotBeReadAreNotHeld) {
  const FontBytesHeld before = HeldFontBytes();
  int index = 0;
  for (const char* id : {"", "/nonexistent/font.ttf"}) {
    EXPECT_EQ(SharedFontBytes(FontSource{id, 0}, index), nullptr) << id;
  }
  EXPECT_EQ(HeldFontBytes(), before);
}

}  // namespace
}  // namespace trelm::engine
