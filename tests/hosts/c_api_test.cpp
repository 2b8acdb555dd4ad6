// libtrelm through its C interface, as a host links it: opening files and naming why one cannot
// be opened, texts by index and by ID in UTF-8, drawing in both row orders at any stride without
// writing outside the rows, a render engine of the host's own, and NULL and bad arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "hosts/c/include/trelm/trelm.h"
#include "tests/render/guarded_buffer.h"
#include "tests/support/temp_files.h"
#include "tools/writer/region_writer.h"

namespace {

using nlohmann::json;
using trelm::rendertest::GuardedBuffer;
using trelm::testsupport::TempDir;

// SmallRegion writes its rectangles as plain numbers (8 x 4 for the blue quarter, 16 x 8 for the
// text boxes) and the pixel checks use them too, so a change of size here has to be carried
// through those. A row is 64 bytes, a packed image 512.
constexpr int kWidth = 16;
constexpr int kHeight = 8;

// 16 x 8, transparent, an opaque blue rectangle over the top left quarter, and two text boxes
// with the IDs "name" and "title" in white at `textSize` (0: not drawn).
json SmallRegion(int textSize = 0) {
  // The box carries only a numeric id; the ID by which the C interface finds it is the name of the
  // tree group whose objectId points to it. A change of `id` here therefore needs the same change
  // in the groups below.
  const auto textBox = [textSize](int id, const char* text) {
    return json{
        {"type", "textbox"},
        {"id", id},
        {"rect", {0, 0, 16, 8}},
        {"pages",
         {{{"paragraphs",
            {{{"value3202", textSize}, {"value3203", "0xFFFFFFFF"}, {"strings", {text}}}}}}}}};
  };
  // The three groups hold objects 10, 1 and 2. Only the last two are text boxes, so text index 0
  // is "name" and index 1 is "title"; the rectangle takes no index.
  return {{"region", {{"backgroundColor", "0xFF000000"}, {"width", kWidth}, {"height", kHeight}}},
          {"objects",
           {{"objects",
             {{{"type", "rect"}, {"id", 10}, {"rect", {0, 0, 8, 4}}, {"drawId", 0xFF0000FF}},
              textBox(1, "Dr. Maria Okafor"),
              textBox(2, "Chief Scientist")}}}},
          {"tree",
           {{"groups",
             {{{"name", "Box"}, {"flags", 1}, {"objectId", 10}},
              {{"name", "name"}, {"flags", 1}, {"objectId", 1}},
              {{"name", "title"}, {"flags", 1}, {"objectId", 2}}}}}}};
}

// GoogleTest builds a new fixture for each test, so files written under the same name in two tests
// lie in separate TempDir objects. The Write helpers return the path of the file they made, ready
// for trelm_open.
class CApiTest : public testing::Test {
 protected:
  // Two calls in one test without a `name` use the same path, so a test that needs several files
  // at once has to name them.
  std::string Write(const json& description, const char* name = "region.rgn") {
    const std::string path = m_dir.File(name).string();
    trelm::writer::WriteRegionFile(path, description);
    return path;
  }
  std::string WriteStreams(const trelm::writer::RegionStreams& streams, const char* name) {
    const std::string path = m_dir.File(name).string();
    trelm::writer::WriteRegionFile(path, streams);
    return path;
  }
  // Goes round the region writer, for content that is no well-formed region file.
  std::string WriteBytes(const std::vector<std::uint8_t>& bytes, const char* name) {
    trelm::testsupport::WriteFile(m_dir.File(name), bytes);
    return m_dir.File(name).string();
  }

  // The caller owns the region and ends it with trelm_close. A function that returns a value
  // cannot use ASSERT, so a failed open is only recorded here and the null pointer returned;
  // callers check it with ASSERT_TRUE before they go on.
  trelm_region* Open(const json& description = SmallRegion()) {
    trelm_region* region = nullptr;
    EXPECT_EQ(trelm_open(Write(description).c_str(), &region), TRELM_OK)
        << trelm_last_error_message();
    return region;
  }

  // Copies the library's string and releases it with trelm_free, so callers have nothing to free.
  // "<null>" stands in for a call that gave no string, which keeps std::string from being built
  // from a null pointer and stays distinct from an empty text.
  static std::string Text(trelm_region* region, std::size_t index) {
    char* text = nullptr;
    EXPECT_EQ(trelm_get_text(region, index, &text), TRELM_OK) << trelm_last_error_message();
    std::string out = text ? text : "<null>";
    trelm_free(text);
    return out;
  }

  TempDir m_dir;
};

// ---- Opening ----------------------------------------------------------------------------------

TEST_F(CApiTest, OpenFailuresNameTheirCause) {
  // Each damaged variant starts as a copy of `good` and differs from it in one respect, so the
  // result code can be put down to that one difference.
  trelm::writer::RegionStreams good = trelm::writer::PackRegion(SmallRegion());
  trelm::writer::RegionStreams otherStorage = good;
  otherStorage.storageName = "Other Storage";
  trelm::writer::RegionStreams noTree = good;
  noTree.omit.push_back("Manager Tree Stream");
  trelm::writer::RegionStreams badObjects = good;
  badObjects.objects = {1, 2, 3};
  std::vector<std::uint8_t> truncated = trelm::writer::SerializeRegionFile(good);
  // The first 1024 bytes still hold the compound file signature, so the file is recognised as one
  // and fails later, as damaged and not as a foreign format.
  truncated.resize(1024);

  struct Case {
    const char* name;
    std::string path;
    trelm_result result;
    const char* message;  // a part of the thread's last error message
  };
  // The files are written while this list is built, so all of them exist before the first open,
  // each under its own name. In the last path 0xC3 announces a two-byte sequence, but 0x28 is no
  // continuation byte (those run from 0x80 to 0xBF).
  const std::vector<Case> cases = {
      {"missing file", m_dir.File("missing.rgn").string(), TRELM_E_NO_SUCH_FILE, "no such file"},
      {"plain text", WriteBytes({'h', 'e', 'l', 'l', 'o'}, "plain.txt"), TRELM_E_NOT_COMPOUND_FILE,
       "not a compound file"},
      {"no region storage", WriteStreams(otherStorage, "other.rgn"), TRELM_E_NOT_REGION_FILE,
       "Region Storage"},
      {"no tree stream", WriteStreams(noTree, "notree.rgn"), TRELM_E_NOT_REGION_FILE,
       "Manager Tree Stream"},
      {"damaged object stream", WriteStreams(badObjects, "objects.rgn"), TRELM_E_DAMAGED_STREAM,
       "Manager Object Stream"},
      {"cut short", WriteBytes(truncated, "short.rgn"), TRELM_E_DAMAGED_FILE, "damaged"},
      {"empty path", "", TRELM_E_INVALID_ARGUMENT, "path"},
      {"not UTF-8", std::string(m_dir.File("a").string()) + "\xC3\x28", TRELM_E_INVALID_UTF8,
       "UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trelm_region* region = reinterpret_cast<trelm_region*>(0x1);  // a sentinel: not written
    EXPECT_EQ(trelm_open(c.path.c_str(), &region), c.result);
    EXPECT_EQ(region, reinterpret_cast<trelm_region*>(0x1));
    // The message belongs to the thread's most recent failure, so it is read before another call
    // into the library can replace it.
    EXPECT_NE(std::string(trelm_last_error_message()).find(c.message), std::string::npos)
        << trelm_last_error_message();
    EXPECT_STRNE(trelm_strerror(c.result), trelm_strerror(TRELM_OK));
  }
  EXPECT_EQ(trelm_open(nullptr, nullptr), TRELM_E_INVALID_ARGUMENT);
  // 999 lies outside the named results, which takes the fallback text and shows that a host may
  // pass on a code it does not know.
  EXPECT_STREQ(trelm_strerror(static_cast<trelm_result>(999)), "unknown result code");
}

TEST_F(CApiTest, EveryCallRefusesANullRegion) {
  int32_t w = 0, h = 0;
  std::size_t count = 0;
  char* text = nullptr;
  int on = 0;
  std::uint8_t pixel[4] = {};
  // The calls run while the list is built, and their results are compared afterwards. Their other
  // arguments are usable, so that the null region is what gets refused.
  const std::vector<std::pair<const char*, trelm_result>> calls = {
      {"get_size", trelm_get_size(nullptr, &w, &h)},
      {"text_count", trelm_text_count(nullptr, &count)},
      {"text_id", trelm_text_id(nullptr, 0, &text)},
      {"get_text", trelm_get_text(nullptr, 0, &text)},
      {"get_text_by_id", trelm_get_text_by_id(nullptr, "name", &text)},
      {"set_text", trelm_set_text(nullptr, 0, "x")},
      {"set_text_by_id", trelm_set_text_by_id(nullptr, "name", "x")},
      {"set_fill_grid", trelm_set_fill_grid(nullptr, 1)},
      {"get_fill_grid", trelm_get_fill_grid(nullptr, &on)},
      {"draw", trelm_draw(nullptr, pixel, sizeof pixel, 4, TRELM_ROWS_TOP_DOWN)},
  };
  for (const auto& [name, result] : calls) EXPECT_EQ(result, TRELM_E_INVALID_ARGUMENT) << name;
  // Three of the calls were given `text` as their output; still null, it shows that none of them
  // handed out a string that would need freeing.
  EXPECT_EQ(text, nullptr);
  // Neither call returns a result: the check is that they come back at all, as free() does for a
  // null pointer.
  trelm_close(nullptr);
  trelm_free(nullptr);
}

// ---- Texts ------------------------------------------------------------------------------------

TEST_F(CApiTest, TextsByIndexAndById) {
  trelm_region* region = Open();
  ASSERT_TRUE(region);
  int32_t w = 0, h = 0;
  ASSERT_EQ(trelm_get_size(region, &w, &h), TRELM_OK);
  EXPECT_EQ(w, kWidth);
  EXPECT_EQ(h, kHeight);
  std::size_t count = 0;
  ASSERT_EQ(trelm_text_count(region, &count), TRELM_OK);
  ASSERT_EQ(count, 2u);
  char* id = nullptr;
  ASSERT_EQ(trelm_text_id(region, 1, &id), TRELM_OK);
  EXPECT_STREQ(id, "title");
  trelm_free(id);
  EXPECT_EQ(Text(region, 0), "Dr. Maria Okafor");

  // UTF-8 in and out, characters beyond the 8-bit code pages and beyond the BMP included.
  const std::string name = "Łukasz Żółć \xF0\x9F\x8E\xA4\r\nline two";
  // The four escaped bytes are U+1F3A4, which takes a surrogate pair in UTF-16, so the round trip
  // covers more than single code units. The text is set by ID and read by index, which shows that
  // both ways reach the same box.
  ASSERT_EQ(trelm_set_text_by_id(region, "name", name.c_str()), TRELM_OK);
  EXPECT_EQ(Text(region, 0), name);
  char* byId = nullptr;
  ASSERT_EQ(trelm_get_text_by_id(region, "name", &byId), TRELM_OK);
  EXPECT_EQ(std::string(byId), name);
  trelm_free(byId);
  ASSERT_EQ(trelm_set_text(region, 1, nullptr), TRELM_OK);  // NULL: an empty text
  // Text would return "<null>" for a missing string, so this also shows that an emptied box yields
  // a real, empty string.
  EXPECT_EQ(Text(region, 1), "");

  // Refusals change nothing.
  EXPECT_EQ(trelm_set_text_by_id(region, "Name", "x"), TRELM_E_NO_TEXT_BOX);  // case matters
  EXPECT_NE(std::string(trelm_last_error_message()).find("\"Name\""), std::string::npos);
  // With two text boxes the indexes are 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(trelm_set_text(region, 2, "x"), TRELM_E_NO_TEXT_BOX);
  EXPECT_EQ(trelm_set_text(region, 0, "bad \xFF byte"), TRELM_E_INVALID_UTF8);
  // C0 AF spells '/' (0x2F) in two bytes where one is enough. UTF-8 forbids such overlong forms,
  // so a decoder that merely put the bits together would wrongly accept it.
  EXPECT_EQ(trelm_set_text(region, 0, "overlong \xC0\xAF"), TRELM_E_INVALID_UTF8);
  EXPECT_EQ(trelm_set_text_by_id(region, "na\xE9me", "x"), TRELM_E_INVALID_UTF8);
  EXPECT_EQ(trelm_set_text_by_id(region, nullptr, "x"), TRELM_E_INVALID_ARGUMENT);
  // A made-up address that is only compared, never read or freed: a refused call has to leave the
  // host's pointer as it was.
  char* untouched = reinterpret_cast<char*>(0x1);
  EXPECT_EQ(trelm_get_text_by_id(region, "nosuch", &untouched), TRELM_E_NO_TEXT_BOX);
  EXPECT_EQ(trelm_text_id(region, 5, &untouched), TRELM_E_NO_TEXT_BOX);
  EXPECT_EQ(untouched, reinterpret_cast<char*>(0x1));
  // Box 0 was the target of the two refused texts above, so its old content shows that the
  // conversion is checked before anything is replaced.
  EXPECT_EQ(Text(region, 0), name);
  trelm_close(region);
}

// ---- Drawing ----------------------------------------------------------------------------------

// The pixel at (x, y), y counted from the top, of an image in `order` at `stride`.
const std::uint8_t* PixelAt(const std::uint8_t* image, std::size_t stride, trelm_row_order order,
                            int x, int y) {
  // In bottom-up order the top line is stored last: with 8 rows, y = 0 is row 7 and y = 7 is row
  // 0.
  const int row = order == TRELM_ROWS_TOP_DOWN ? y : kHeight - 1 - y;
  return image + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x) * 4;
}

TEST_F(CApiTest, DrawsInEitherRowOrderAtAnyStrideAndOnlyIntoTheRows) {
  trelm_region* region = Open();
  ASSERT_TRUE(region);
  const std::size_t row = kWidth * 4;
  for (const trelm_row_order order : {TRELM_ROWS_BOTTOM_UP, TRELM_ROWS_TOP_DOWN}) {
    // Strides of 64, 67 and 128 bytes: packed rows, rows that start at addresses not divisible by
    // four, and a gap as wide as a row.
    for (const std::size_t stride : {row, row + 3, row * 2}) {
      SCOPED_TRACE(testing::Message() << "order " << order << ", stride " << stride);
      // The buffer ends where the last row does, right before a guard page.
      const std::size_t size = stride * (kHeight - 1) + row;
      GuardedBuffer buffer(size);
      // The fill value marks bytes the draw leaves alone. The last row needs no gap after it: at
      // stride 67 the size is 67 * 7 + 64 = 533 bytes, and a draw that asked for 67 * 8 = 536
      // would be refused.
      std::memset(buffer.data(), 0xAB, size);
      ASSERT_EQ(trelm_draw(region, buffer.data(), size, stride, order), TRELM_OK)
          << trelm_last_error_message();
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const std::uint8_t* p = PixelAt(buffer.data(), stride, order, x, y);
          const bool blue = x < 8 && y < 4;
          ASSERT_EQ(p[0], blue ? 255 : 0) << x << "," << y;
          ASSERT_EQ(p[2], 0) << x << "," << y;
          ASSERT_EQ(p[3], blue ? 255 : 0) << x << "," << y;
        }
        // The bytes between rows stay the host's.
        for (std::size_t k = row; k < stride && y < kHeight - 1; ++k) {
          // Here `y` counts rows in memory, not image lines; the gaps lie in the same places in
          // both orders. The loop stops before the last row, whose gap would lie beyond the
          // buffer.
          ASSERT_EQ(buffer.data()[static_cast<std::size_t>(y) * stride + k], 0xAB) << y;
        }
      }
    }
  }
  trelm_close(region);
}

TEST_F(CApiTest, DrawRefusesBuffersThatDoNotFitAndWritesNothing) {
  trelm_region* region = Open();
  ASSERT_TRUE(region);
  const std::size_t row = kWidth * 4;
  // Twice the size an image needs, so that a draw which wrongly went ahead in one of the short
  // cases would write into memory the test owns and show up in the count below.
  std::vector<std::uint8_t> buffer(row * kHeight * 2, 0xAB);
  struct Case {
    const char* name;
    std::uint8_t* buffer;
    std::size_t size;
    std::size_t stride;
    trelm_row_order order;
    trelm_result result;
  };
  // A stride of 68 needs 68 * 7 + 64 = 540 bytes, so 512 are too few although they hold a packed
  // image. SIZE_MAX / 2 times seven rows exceeds size_t, so the size check must not rest on a
  // plain product.
  const std::vector<Case> cases = {
      {"NULL buffer", nullptr, buffer.size(), row, TRELM_ROWS_TOP_DOWN, TRELM_E_INVALID_ARGUMENT},
      {"stride below a row", buffer.data(), buffer.size(), row - 4, TRELM_ROWS_TOP_DOWN,
       TRELM_E_BAD_STRIDE},
      {"one byte short", buffer.data(), row * kHeight - 1, row, TRELM_ROWS_BOTTOM_UP,
       TRELM_E_BUFFER_TOO_SMALL},
      {"short for the stride", buffer.data(), row * kHeight, row + 4, TRELM_ROWS_TOP_DOWN,
       TRELM_E_BUFFER_TOO_SMALL},
      {"stride that wraps", buffer.data(), buffer.size(), SIZE_MAX / 2, TRELM_ROWS_TOP_DOWN,
       TRELM_E_BUFFER_TOO_SMALL},
      {"unknown order", buffer.data(), buffer.size(), row, static_cast<trelm_row_order>(7),
       TRELM_E_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trelm_draw(region, c.buffer, c.size, c.stride, c.order), c.result);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xAB),
              static_cast<std::ptrdiff_t>(buffer.size()));
  }
  trelm_close(region);
}

TEST_F(CApiTest, FillGridIsDrawnBehindTheRegion) {
  trelm_region* region = Open();
  ASSERT_TRUE(region);
  // Starts at neither 0 nor 1, so the 0 read next must have been written by the call.
  int on = -1;
  ASSERT_EQ(trelm_get_fill_grid(region, &on), TRELM_OK);
  EXPECT_EQ(on, 0);
  // Any value but 0 would do for "on"; 5 shows that the getter reports 1 and not the number it was
  // given.
  ASSERT_EQ(trelm_set_fill_grid(region, 5), TRELM_OK);
  ASSERT_EQ(trelm_get_fill_grid(region, &on), TRELM_OK);
  EXPECT_EQ(on, 1);
  std::vector<std::uint8_t> image(kWidth * kHeight * 4);
  ASSERT_EQ(trelm_draw(region, image.data(), image.size(), kWidth * 4, TRELM_ROWS_TOP_DOWN),
            TRELM_OK);
  // Outside the rectangle, where the canvas is clear, the grid shows (opaque but for the
  // pipeline's truncation).
  EXPECT_GE(PixelAt(image.data(), kWidth * 4, TRELM_ROWS_TOP_DOWN, 12, 6)[3], 254);
  trelm_close(region);
}

// ---- A host's render engine -------------------------------------------------------------------

struct EngineLog {
  // Texts are kept in a list of their own and add nothing here, so the expected order of calls
  // covers only the file, shape and effect callbacks.
  std::vector<std::string> calls;
  std::string path;
  std::vector<std::string> texts;
  int releases = 0;
  // What set_region_file returns; a value other than 0 refuses the file and makes the open fail.
  int setFileResult = 0;
  trelm_region* region = nullptr;  // when set, each shape asks it for its size
  // Starts as TRELM_OK, so a TRELM_E_BUSY found later proves that the callback did run and was
  // refused.
  trelm_result reentered = TRELM_OK;
};

// The callbacks are lambdas without captures, since only those convert to C function pointers;
// their state comes in through `context`. That is the address of `log`, so the log has to outlive
// the region, up to and including the release call.
trelm_engine RecordingEngine(EngineLog& log) {
  trelm_engine e{};
  e.context = &log;
  e.set_region_file = [](void* c, const char* path) {
    auto* l = static_cast<EngineLog*>(c);
    l->calls.push_back("set_region_file");
    l->path = path;
    return l->setFileResult;
  };
  e.set_text = [](void* c, const char* text, int32_t, int32_t) {
    static_cast<EngineLog*>(c)->texts.push_back(text);
    return 0;
  };
  // Paints the shape's rectangle opaque red: blue, green, red, alpha at full scale 0x7FFF.
  e.render_shape = [](void* c, int32_t type, const trelm_rect* draw, const trelm_rect* rect,
                      const trelm_rect*, int32_t, uint16_t* pixels, size_t count) {
    auto* l = static_cast<EngineLog*>(c);
    l->calls.push_back("render_shape " + std::to_string(type));
    if (l->region) {
      int32_t w = 0, h = 0;
      l->reentered = trelm_get_size(l->region, &w, &h);
    }
    const int32_t width = draw->right - draw->left;
    // `count` is in pixels, each of four 16-bit values: a draw rectangle of 16 x 8 gives 128, not
    // 512. A mismatch returns before anything is written.
    if (count != static_cast<size_t>(width) * static_cast<size_t>(draw->bottom - draw->top)) {
      return 1;
    }
    for (int32_t y = rect->top; y < rect->bottom; ++y) {
      for (int32_t x = rect->left; x < rect->right; ++x) {
        // Rows are packed, `width` pixels apart. In a buffer 16 pixels wide, pixel (1, 1) starts
        // at value 4 * (1 * 16 + 1) = 68.
        uint16_t* p = pixels + 4 * (static_cast<size_t>(y) * static_cast<size_t>(width) +
                                    static_cast<size_t>(x));
        p[0] = 0;
        p[1] = 0;
        p[2] = 0x7FFF;
        p[3] = 0x7FFF;
      }
    }
    return 0;
  };
  // Reports success without touching the pixels, so the red painted by render_shape reaches the
  // finished image.
  e.render_effect_layer = [](void* c, const trelm_rect*, uint16_t*, size_t, const char*, int32_t) {
    static_cast<EngineLog*>(c)->calls.push_back("render_effect_layer");
    return 0;
  };
  e.release = [](void* c) { ++static_cast<EngineLog*>(c)->releases; };
  return e;
}

TEST_F(CApiTest, HostEngineDrawsInsteadOfTheReferenceEngine) {
  EngineLog log;
  const trelm_engine engine = RecordingEngine(log);
  // A text size other than 0, since texts of size 0 are not drawn and set_text would record
  // nothing.
  const std::string path = Write(SmallRegion(10));
  trelm_region* region = nullptr;
  ASSERT_EQ(trelm_open_with_engine(path.c_str(), &engine, &region), TRELM_OK)
      << trelm_last_error_message();
  EXPECT_EQ(log.path, path);
  ASSERT_EQ(trelm_set_text_by_id(region, "title", "Harbour Master"), TRELM_OK);
  std::vector<std::uint8_t> image(kWidth * kHeight * 4);
  ASSERT_EQ(trelm_draw(region, image.data(), image.size(), kWidth * 4, TRELM_ROWS_TOP_DOWN),
            TRELM_OK);
  const std::vector<std::string> expected = {"set_region_file", "render_shape 2",
                                             "render_effect_layer"};
  EXPECT_EQ(log.calls, expected);
  // The replaced title arrives and its old text does not: texts are handed to the engine at the
  // draw, not when the file is opened.
  EXPECT_EQ(log.texts, (std::vector<std::string>{"Dr. Maria Okafor", "Harbour Master"}));
  const std::uint8_t* inside = PixelAt(image.data(), kWidth * 4, TRELM_ROWS_TOP_DOWN, 1, 1);
  EXPECT_EQ(inside[2], 255);  // red: the host's engine, not the reference engine's blue
  EXPECT_EQ(inside[0], 0);

  // A callback that calls into its own region is refused, and the draw goes on.
  log.region = region;
  ASSERT_EQ(trelm_draw(region, image.data(), image.size(), kWidth * 4, TRELM_ROWS_TOP_DOWN),
            TRELM_OK);
  EXPECT_EQ(log.reentered, TRELM_E_BUSY);
  // Drawing leaves the engine with the region; it is the close that releases it, once.
  EXPECT_EQ(log.releases, 0);
  trelm_close(region);
  EXPECT_EQ(log.releases, 1);

  // Opens without an engine of their own, on this thread or another, draw with the reference
  // engine again.
  for (int thread = 0; thread < 2; ++thread) {
    // Each thread is joined before the next starts, so they can share `image` and `path`. An
    // ASSERT that fails in here leaves only the lambda, not the test.
    std::thread([&] {
      trelm_region* plain = nullptr;
      ASSERT_EQ(trelm_open(path.c_str(), &plain), TRELM_OK);
      ASSERT_EQ(trelm_draw(plain, image.data(), image.size(), kWidth * 4, TRELM_ROWS_TOP_DOWN),
                TRELM_OK);
      // The image still held the host engine's red, with 0 in this byte, when the first thread
      // began, so 255 can only come from a new draw.
      EXPECT_EQ(PixelAt(image.data(), kWidth * 4, TRELM_ROWS_TOP_DOWN, 1, 1)[0], 255);
      trelm_close(plain);
    }).join();
  }
  // The second draw added one shape and one effect call, 3 + 2 = 5 in all. It did not set the file
  // again, and the plain regions never reached this engine.
  EXPECT_EQ(log.calls.size(), expected.size() + 2);
}

// The library takes over the engine as soon as the call is made, even one that fails, so a host
// must not release it again after an error.
TEST_F(CApiTest, HostEngineIsReleasedOnceWhenTheOpenFails) {
  EngineLog refusing;
  refusing.setFileResult = 7;
  trelm_engine engine = RecordingEngine(refusing);
  trelm_region* region = nullptr;
  EXPECT_EQ(trelm_open_with_engine(Write(SmallRegion()).c_str(), &engine, &region), TRELM_E_ENGINE);
  EXPECT_EQ(refusing.releases, 1);

  EngineLog missing;
  engine = RecordingEngine(missing);
  EXPECT_EQ(trelm_open_with_engine(m_dir.File("none.rgn").string().c_str(), &engine, &region),
            TRELM_E_NO_SUCH_FILE);
  EXPECT_EQ(missing.releases, 1);
  EXPECT_TRUE(missing.calls.empty());  // refused before the load reached the engine

  EngineLog nullOut;
  engine = RecordingEngine(nullOut);
  // Even an argument error releases the engine. In the call after it there is no engine to
  // release, and only the result is checked.
  EXPECT_EQ(trelm_open_with_engine("x.rgn", &engine, nullptr), TRELM_E_INVALID_ARGUMENT);
  EXPECT_EQ(nullOut.releases, 1);
  EXPECT_EQ(trelm_open_with_engine("x.rgn", nullptr, &region), TRELM_E_INVALID_ARGUMENT);
  EXPECT_EQ(region, nullptr);
}

}  // namespace

// The reference engine's text loads fontconfig, which loses a block while it parses its
// configuration once per process, through no call of ours (the engine's own programs say the
// same; inside libtrelm their word is not seen by the leak checker).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer looks this function up by its plain C name, so it stands outside the unnamed
  // namespace, which would make it local to this file. Each line of the string is one suppression,
  // matched against the frames of a leak's allocation stack.
  return "leak:libfontconfig.so\n";
}
#endif
#endif
