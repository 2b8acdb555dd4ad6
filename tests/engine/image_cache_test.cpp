// The per-region image cache and the names it is asked for: one read and decode per file, one
// resampling per placement, a budget that holds, files that failed looked at again only when
// they change, and names resolved against the region file's folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/image/image_cache.h"
#include "engine/image/image_name.h"
#include "engine/image/resolved_image_names.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_files.h"

namespace trelm::enginetest {
namespace {

using engine::ImageCache;
using engine::ImagePlacementKey;

WideString Wide(const char* ascii) {
  WideString out;
  for (const char* p = ascii; *p; ++p) out += static_cast<OLECHAR>(*p);
  return out;
}

std::vector<std::uint8_t> SolidBmp(std::int32_t width, std::int32_t height, std::uint32_t argb) {
  return MakeBmp(width, height,
                 std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, argb), 32,
                 false);
}

ImagePlacementKey Key(double width, double height) {
  ImagePlacementKey key;
  key.box = engine::ImageRect{0, 0, width, height};
  key.needed = engine::PixelRect{0, 0, static_cast<std::int32_t>(std::ceil(width)),
                                 static_cast<std::int32_t>(std::ceil(height))};
  return key;
}

class ImageCacheTest : public ::testing::Test {
 protected:
  WideString Write(const char* name, const std::vector<std::uint8_t>& bytes) {
    testsupport::WriteFile(m_dir.File(name), bytes);
    return Path(name);
  }
  WideString Path(const char* name) const { return testsupport::ToWide(m_dir.File(name)); }

  testsupport::TempDir m_dir;
};

TEST_F(ImageCacheTest, DecodesEachFileOnceAndResamplesEachPlacementOnce) {
  const WideString logo = Write("logo.bmp", SolidBmp(8, 4, 0xFF2040F0));
  ImageCache cache;
  const engine::DecodedImage* first = cache.Decoded(logo);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 8);
  const engine::PlacedImage* placed = cache.Placed(logo, Key(16, 8));
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->width, 16);
  for (int draw = 0; draw < 5; ++draw) {
    EXPECT_EQ(cache.Placed(logo, Key(16, 8)), placed);
    EXPECT_EQ(cache.Decoded(logo), first);
    cache.EndDraw();
  }
  // Another size is another placement, from the same decode.
  const engine::PlacedImage* smaller = cache.Placed(logo, Key(4, 2));
  ASSERT_NE(smaller, nullptr);
  EXPECT_EQ(smaller->width, 4);
  const engine::ImageCacheStats stats = cache.Stats();
  EXPECT_EQ(stats.fileReads, 1u);
  EXPECT_EQ(stats.decodes, 1u);
  EXPECT_EQ(stats.placements, 2u);
  EXPECT_EQ(stats.bytes, 8u * 4 * 4 + (16u * 8 + 4u * 2) * sizeof(IntermediatePixel));
}

TEST_F(ImageCacheTest, KeepsADecodedFileAsItWasWhenItIsRewritten) {
  const WideString photo = Write("photo.bmp", SolidBmp(2, 2, 0xFFFF0000));
  ImageCache cache;
  ASSERT_NE(cache.Decoded(photo), nullptr);
  Write("photo.bmp", SolidBmp(3, 3, 0xFF00FF00));
  for (int draw = 0; draw < 3; ++draw) {
    cache.EndDraw();
    ASSERT_NE(cache.Decoded(photo), nullptr);
    EXPECT_EQ(cache.Decoded(photo)->width, 2);
  }
  EXPECT_EQ(cache.Stats().fileReads, 1u);
}

TEST_F(ImageCacheTest, LooksAtAFailedFileAgainOncePerDrawAndReadsItWhenItChanged) {
  const WideString photo = Path("guest.bmp");
  ImageCache cache;
  EXPECT_EQ(cache.Decoded(photo), nullptr);  // not there yet
  EXPECT_EQ(cache.Decoded(photo), nullptr);
  cache.EndDraw();
  EXPECT_EQ(cache.Decoded(photo), nullptr);
  EXPECT_EQ(cache.Stats().fileReads, 1u);

  // Written half: damaged, read once, then left alone while it stays as it is.
  const auto whole = SolidBmp(4, 4, 0xFF0000FF);
  Write("guest.bmp", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 60));
  EXPECT_EQ(cache.Decoded(photo), nullptr);  // the same draw: not looked at again
  cache.EndDraw();
  EXPECT_EQ(cache.Decoded(photo), nullptr);
  EXPECT_EQ(cache.Stats().fileReads, 2u);
  cache.EndDraw();
  EXPECT_EQ(cache.Decoded(photo), nullptr);
  EXPECT_EQ(cache.Stats().fileReads, 2u);

  // Complete: the next draw has it.
  Write("guest.bmp", whole);
  cache.EndDraw();
  ASSERT_NE(cache.Decoded(photo), nullptr);
  EXPECT_EQ(cache.Decoded(photo)->width, 4);
  EXPECT_EQ(cache.Stats().fileReads, 3u);
  EXPECT_EQ(cache.Stats().decodes, 1u);
}

TEST_F(ImageCacheTest, HoldsItsBudgetAndDropsWhatTwoDrawsDidNotUse) {
  // A budget of 100 KiB: a 128 x 128 image (64 KiB) fits, two of them do not, a 200 x 200 one
  // (156 KiB) never does.
  ImageCache cache(100 << 10);
  const WideString a = Write("a.bmp", SolidBmp(128, 128, 0xFF111111));
  const WideString b = Write("b.bmp", SolidBmp(128, 128, 0xFF222222));
  const WideString big = Write("big.bmp", SolidBmp(200, 200, 0xFF333333));
  EXPECT_EQ(cache.Decoded(big), nullptr);
  ASSERT_NE(cache.Decoded(a), nullptr);
  // b does not fit beside a, which this draw uses.
  EXPECT_EQ(cache.Decoded(b), nullptr);
  EXPECT_LE(cache.Stats().bytes, std::size_t{100} << 10);
  // Two draws later a is no longer in use: b takes its place (a host swapping photos).
  cache.EndDraw();
  cache.EndDraw();
  ASSERT_NE(cache.Decoded(b), nullptr);
  EXPECT_EQ(cache.Stats().bytes, 128u * 128 * 4);
  // A placement that does not fit beside b is not made; the image itself stays.
  EXPECT_EQ(cache.Placed(b, Key(100, 100)), nullptr);
  ASSERT_NE(cache.Placed(b, Key(40, 40)), nullptr);
  EXPECT_LE(cache.Stats().bytes, std::size_t{100} << 10);
}

TEST(ImageCacheMade, MakesOncePerOwnerAndKeyWithinTheBudget) {
  ImageCache cache(100 << 10);
  int made = 0;
  auto make = [&](std::int32_t side) {
    return [&made, side](engine::PlacedImage& out) {
      ++made;
      out.width = out.height = side;
      out.pixels.assign(static_cast<std::size_t>(side) * side, IntermediatePixel{1, 2, 3, 4});
      return S_OK;
    };
  };
  const int owners[2] = {};
  const ImagePlacementKey key = Key(40, 40);
  const engine::PixelRect area{0, 0, 40, 40};
  const engine::PlacedImage* first = cache.Made(&owners[0], key, area, make(40));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.Made(&owners[0], key, area, make(40)), first);
  EXPECT_EQ(made, 1);
  // Another owner with the same key makes its own.
  EXPECT_NE(cache.Made(&owners[1], key, area, make(40)), first);
  EXPECT_EQ(made, 2);
  // Beyond the budget beside the two (25 KiB each): not made.
  EXPECT_EQ(cache.Made(&owners[0], Key(100, 100), engine::PixelRect{0, 0, 100, 100}, make(100)),
            nullptr);
  EXPECT_EQ(made, 2);
  // A maker that gives other than the area asked for is not kept.
  EXPECT_EQ(cache.Made(&owners[0], Key(8, 8), engine::PixelRect{0, 0, 8, 8}, make(7)), nullptr);
  // Two draws later they are gone, and room is made for the large one.
  cache.EndDraw();
  cache.EndDraw();
  EXPECT_NE(cache.Made(&owners[0], Key(100, 100), engine::PixelRect{0, 0, 100, 100}, make(100)),
            nullptr);
  EXPECT_EQ(cache.Stats().bytes, 100u * 100 * sizeof(IntermediatePixel));
}

TEST(ImageCacheMade, MakesWhenAskedAgainOnlyForWhatStays) {
  ImageCache cache(100 << 10);
  int made = 0;
  auto make = [&made](engine::PlacedImage& out) {
    ++made;
    out.width = out.height = 10;
    out.pixels.assign(100, IntermediatePixel{1, 2, 3, 4});
    return S_OK;
  };
  const int owner = 0;
  const engine::PixelRect area{0, 0, 10, 10};
  // The first ask is only remembered; the second, in the next draw, makes; then it is kept.
  EXPECT_EQ(cache.MadeWhenAskedAgain(&owner, Key(10, 10), area, make), nullptr);
  EXPECT_EQ(made, 0);
  cache.EndDraw();
  const engine::PlacedImage* kept = cache.MadeWhenAskedAgain(&owner, Key(10, 10), area, make);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(cache.MadeWhenAskedAgain(&owner, Key(10, 10), area, make), kept);
  EXPECT_EQ(made, 1);
  // What asks with another key at every draw (a box that moves) is never made, however many
  // places it passes, nor is an ask remembered longer than the draw after it.
  for (int draw = 0; draw < 200; ++draw) {
    EXPECT_EQ(cache.MadeWhenAskedAgain(&owner, Key(11 + draw, 10), area, make), nullptr);
    cache.EndDraw();
  }
  EXPECT_EQ(cache.MadeWhenAskedAgain(&owner, Key(20, 20), area, make), nullptr);
  cache.EndDraw();
  cache.EndDraw();
  EXPECT_EQ(cache.MadeWhenAskedAgain(&owner, Key(20, 20), area, make), nullptr);
  EXPECT_EQ(made, 1);
}

TEST_F(ImageCacheTest, ReadsOnlyRegularFilesWhateverTheirNamesSay) {
  std::filesystem::create_directory(m_dir.File("folder.png"));
  Write("notes.png", {'h', 'e', 'l', 'l', 'o'});
  ImageCache cache;
  EXPECT_EQ(cache.Decoded(Path("folder.png")), nullptr);
  EXPECT_EQ(cache.Decoded(Path("notes.png")), nullptr);
  EXPECT_EQ(cache.Decoded(WideString()), nullptr);
#if !defined(_WIN32)
  EXPECT_EQ(cache.Decoded(Wide("/dev/zero")), nullptr);
#else
  EXPECT_EQ(cache.Decoded(Wide("CON")), nullptr);
#endif
  // A bitmap named as a PNG is read as the bitmap it is.
  const WideString misnamed = Write("photo.png", SolidBmp(3, 2, 0xFF445566));
  ASSERT_NE(cache.Decoded(misnamed), nullptr);
  EXPECT_EQ(cache.Decoded(misnamed)->argb[0], 0xFF445566u);
}

TEST(ImageName, ResolvesAgainstTheRegionFilesFolder) {
  struct Case {
    const char* region;
    const char* name;
    const char* expected;  // "" : no file name
  };
#if defined(_WIN32)
  const Case cases[] = {
      {"C:\\shows\\news\\lower.rgn", "guest.jpg", "C:\\shows\\news\\guest.jpg"},
      {"C:\\shows\\news\\lower.rgn", "photos\\guest.jpg", "C:\\shows\\news\\photos\\guest.jpg"},
      {"C:\\shows\\news\\lower.rgn", "..\\logos\\a.png", "C:\\shows\\logos\\a.png"},
      {"C:\\shows\\news\\lower.rgn", "D:\\media\\b.png", "D:\\media\\b.png"},
      {"C:\\shows\\news\\lower.rgn", "\\\\server\\share\\c.png", "\\\\server\\share\\c.png"},
      {"", "guest.jpg", ""},
      {"", "D:\\media\\b.png", "D:\\media\\b.png"},
      {"C:\\shows\\lower.rgn", "", ""},
      {"C:\\shows\\lower.rgn", "guest.jpg\r\n", ""},
      {"C:\\shows\\lower.rgn", "a\tb.png", ""},
  };
#else
  const Case cases[] = {
      {"/shows/news/lower.rgn", "guest.jpg", "/shows/news/guest.jpg"},
      {"/shows/news/lower.rgn", "photos/guest.jpg", "/shows/news/photos/guest.jpg"},
      {"/shows/news/lower.rgn", "../logos/a.png", "/shows/logos/a.png"},
      {"/shows/news/lower.rgn", "/media/b.png", "/media/b.png"},
      {"/shows/news/lower.rgn", "/media/../b.png", "/b.png"},
      {"lower.rgn", "guest.jpg", "guest.jpg"},
      {"regions/lower.rgn", "guest.jpg", "regions/guest.jpg"},
      {"", "guest.jpg", ""},
      {"", "/media/b.png", "/media/b.png"},
      {"/shows/lower.rgn", "", ""},
      {"/shows/lower.rgn", "guest.jpg\r\n", ""},
      {"/shows/lower.rgn", "guest.jpg\n", ""},
      {"/shows/lower.rgn", "a\tb.png", ""},
  };
#endif
  for (const Case& c : cases) {
    EXPECT_EQ(engine::ResolveImageName(Wide(c.region), Wide(c.name)), Wide(c.expected))
        << c.region << " + " << c.name;
  }
  // A name too long for a path designates nothing (it is never cut short to another name).
  const WideString longName(400, static_cast<OLECHAR>('a'));
  EXPECT_EQ(engine::ResolveImageName(Wide("/shows/lower.rgn"), longName), WideString());
}

// The names kept give the answers of ResolveImageName, of the region file set last: for more
// names than are kept, names no file can have and names too long to keep; a name asked for again
// is not resolved again while it is kept.
TEST(ResolvedImageNames, AnswerAsResolveImageNameForTheRegionFileSetLast) {
  std::vector<WideString> names = {Wide("../logos/a.png"), Wide("/media/b.png"), Wide(""),
                                   Wide("guest.jpg\r\n"),
                                   WideString(400, static_cast<OLECHAR>('a'))};
  for (std::size_t i = 0; i < engine::ResolvedImageNames::kKept + 4; ++i) {
    names.push_back(Wide(("photo-" + std::to_string(i) + ".jpg").c_str()));
  }
  engine::ResolvedImageNames resolved;
  for (const char* region : {"/shows/news/lower.rgn", "/other/lower.rgn", ""}) {
    SCOPED_TRACE(region);
    resolved.SetRegionFile(Wide(region));
    for (int round = 0; round < 2; ++round) {
      for (const WideString& name : names) {
        EXPECT_EQ(resolved.Resolve(name), engine::ResolveImageName(Wide(region), name));
        const std::size_t before = resolved.resolutions();
        EXPECT_EQ(resolved.Resolve(name), engine::ResolveImageName(Wide(region), name));
        EXPECT_EQ(before + (name.size() >= MAX_PATH ? 1 : 0), resolved.resolutions());
      }
    }
  }
}

// A region with more image fills than names are kept: the latest kKept names asked for are the
// ones kept, each new name taking the place of the one asked for longest ago.
TEST(ResolvedImageNames, KeepTheLatestNamesAskedFor) {
  constexpr std::size_t kKept = engine::ResolvedImageNames::kKept;
  std::vector<WideString> names;
  for (std::size_t i = 0; i < kKept + kKept / 2; ++i) {
    names.push_back(Wide(("photo-" + std::to_string(i) + ".jpg").c_str()));
  }
  engine::ResolvedImageNames resolved;
  resolved.SetRegionFile(Wide("/shows/lower.rgn"));
  for (const WideString& name : names) resolved.Resolve(name);
  ASSERT_EQ(names.size(), resolved.resolutions());
  // The latest kKept, newest first and oldest first: none resolved again.
  for (std::size_t i = names.size(); i-- > names.size() - kKept;) resolved.Resolve(names[i]);
  for (std::size_t i = names.size() - kKept; i < names.size(); ++i) resolved.Resolve(names[i]);
  EXPECT_EQ(names.size(), resolved.resolutions());
  // The ones before them went: each is resolved again.
  for (std::size_t i = 0; i < names.size() - kKept; ++i) {
    const std::size_t before = resolved.resolutions();
    EXPECT_EQ(resolved.Resolve(names[i]),
              engine::ResolveImageName(Wide("/shows/lower.rgn"), names[i]));
    EXPECT_EQ(before + 1, resolved.resolutions()) << "name " << i;
  }
}

}  // namespace
}  // namespace trelm::enginetest
