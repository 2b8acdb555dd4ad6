// CompoundFileWriter: files read back through the compound file reader, and the directory's
// sibling trees checked directly in the written bytes.
#include "tools/writer/compound_file_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/cfb/compound_file.h"
#include "platform/cfb/utf8.h"

namespace {

using trelm::writer::CompoundFileWriter;
using Bytes = std::vector<std::uint8_t>;

// Each test builds a file with CompoundFileWriter and examines the serialized bytes in one or both
// of two ways. CompoundFile checks that contents and paths can be found again, while
// ParseDirectory decodes the sectors by itself and hands the entries to SiblingOrder, which checks
// order and colours. Stream contents come from Pattern, whose seed lets a test regenerate the
// expected bytes instead of storing them. Paths use a slash between storages, and the last part
// names the stream or storage.
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
// Ends a sector chain in the FAT, whereas kNoStream marks an absent link between directory
// entries.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;

Bytes Pattern(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  // The xorshift steps below would stay at zero for ever if they started there; the added 1 gives
  // seed 0 a usable state.
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

std::unique_ptr<trelm::cfb::CompoundFile> Open(Bytes bytes) {
  std::unique_ptr<trelm::cfb::CompoundFile> file;
  const auto status = trelm::cfb::CompoundFile::Open(std::move(bytes), file);
  // EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
  EXPECT_TRUE(status.ok()) << status.message;
  return file;
}

Bytes ReadStream(const trelm::cfb::CompoundFile& file, const std::string& path) {
  Bytes out;
  const auto status = file.ReadStream(std::string_view(path), out);
  EXPECT_TRUE(status.ok()) << path << ": " << status.message;
  return out;
}

// Reads little-endian: FE FF FF FF gives 0xFFFFFFFE. The top byte is widened to unsigned before
// its shift, since 0x80 or more would not fit a signed int there. An offset past the end throws
// through at() and fails the test.
std::uint32_t U32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 |
                                    static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

// The directory entries of a written file, found through its header, DIFAT and FAT: an
// independent look at what the writer put into the directory.
struct RawEntry {
  std::u16string name;
  std::uint8_t type = 0;
  // 0 is red and 1 is black. The links are indexes into the directory: left and right lead to
  // siblings, child to the top of a storage's own tree.
  std::uint8_t color = 0;
  std::uint32_t left = 0, right = 0, child = 0;
};

std::vector<RawEntry> ParseDirectory(const Bytes& file) {
  // Sector 0 starts right after the 512-byte header, so sector 3 is at 512 + 3 * 512 = 2048.
  auto sector = [](std::uint32_t s) { return 512 + std::size_t{s} * 512; };
  const std::uint32_t fatSectors = U32(file, 0x2C);
  std::vector<std::uint32_t> fatIds;
  for (std::uint32_t k = 0; k < 109 && k < fatSectors; ++k)
    fatIds.push_back(U32(file, 0x4C + 4 * k));
  // The header has room for 109 FAT sector ids. Each DIFAT sector adds up to 127, and its last
  // four bytes, at 508, name the next one. The count from the header ends the loop, so a file with
  // 109 FAT sectors or fewer never enters it.
  for (std::uint32_t d = U32(file, 0x44); fatIds.size() < fatSectors;
       d = U32(file, sector(d) + 508))
    for (std::uint32_t k = 0; k < 127 && fatIds.size() < fatSectors; ++k)
      fatIds.push_back(U32(file, sector(d) + 4 * k));
  // The FAT sectors are joined in DIFAT order, 128 entries each, so that fat[s] is the sector
  // following s in its chain.
  std::vector<std::uint32_t> fat;
  for (std::uint32_t id : fatIds)
    for (std::uint32_t k = 0; k < 128; ++k) fat.push_back(U32(file, sector(id) + 4 * k));
  std::vector<RawEntry> entries;
  for (std::uint32_t s = U32(file, 0x30); s != kEndOfChain; s = fat.at(s)) {
    for (std::size_t e = 0; e < 4; ++e) {
      const std::size_t at = sector(s) + e * 128;
      RawEntry entry;
      // The stored length is in bytes and includes the terminating null: "S" has length 4, so 2
      // units, of which the loop copies one. An unused entry with length 0 gets an empty name.
      const std::size_t units = (file.at(at + 64) | file.at(at + 65) << 8) / 2;
      for (std::size_t k = 0; k + 1 < units; ++k)
        entry.name.push_back(static_cast<char16_t>(file[at + 2 * k] | file[at + 2 * k + 1] << 8));
      entry.type = file[at + 66];
      entry.color = file[at + 67];
      entry.left = U32(file, at + 68);
      entry.right = U32(file, at + 72);
      entry.child = U32(file, at + 76);
      entries.push_back(entry);
    }
    if (entries.size() > 4096) break;  // a looping chain
  }
  return entries;
}

// Walks the sibling tree below `top` in order, checking the red-black rules on the way; returns
// the names in tree order.
std::vector<std::u16string> SiblingOrder(const std::vector<RawEntry>& dir, std::uint32_t top) {
  std::vector<std::u16string> names;
  // Returns the black height: 1 for an absent link, plus 1 for each black entry on the way up. A
  // black entry with two red leaves gets 1 from both sides and returns 2. Unequal sides mean that
  // the tree is not a valid red-black tree.
  std::function<int(std::uint32_t, bool)> walk = [&](std::uint32_t id, bool parentRed) -> int {
    if (id == kNoStream) return 1;
    const RawEntry& e = dir.at(id);
    const bool red = e.color == 0;
    EXPECT_FALSE(red && parentRed)
        << "red entry below a red entry: " << trelm::cfb::Utf16ToUtf8(e.name);
    const int leftBlack = walk(e.left, red);
    // Added between the two subtrees, which is what makes the list come out in tree order.
    names.push_back(e.name);
    const int rightBlack = walk(e.right, red);
    EXPECT_EQ(leftBlack, rightBlack)
        << "black heights differ below " << trelm::cfb::Utf16ToUtf8(e.name);
    return leftBlack + (red ? 0 : 1);
  };
  if (top != kNoStream) {
    EXPECT_EQ(dir.at(top).color, 1) << "the top of a sibling tree is black";
  }
  walk(top, false);
  return names;
}

std::vector<std::u16string> U16(const std::vector<std::string>& names) {
  std::vector<std::u16string> out;
  for (const auto& n : names) out.push_back(*trelm::cfb::Utf8ToUtf16(n));
  return out;
}

TEST(CompoundFileWriter, SiblingTreesFollowTheFormatsNameOrder) {
  struct Case {
    std::vector<std::string> added;
    std::vector<std::string> expected;  // shorter first, then by upper-cased code units
  };
  // Length decides before letters, so "Zeta" precedes "alpha". Case matters for the underscore:
  // "z" is compared as Z (0x5A) and comes before "_" (0x5F), though its own code 0x7A would put it
  // after.
  const Case cases[] = {
      {{"b", "a", "C"}, {"a", "b", "C"}},
      {{"Zeta", "ab", "B", "alpha", "Région", "c"}, {"B", "c", "ab", "Zeta", "alpha", "Région"}},
      {{"abc", "ABD", "Abb"}, {"Abb", "abc", "ABD"}},
      {{"é", "z", "E", "_"}, {"E", "z", "_", "é"}},
      {{"Region Window Stream", "Region Stream", "Manager Object Stream", "Manager Tree Stream"},
       {"Region Stream", "Manager Tree Stream", "Region Window Stream", "Manager Object Stream"}},
      {{"only"}, {"only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.front());
    CompoundFileWriter writer;
    for (const auto& name : c.added) writer.AddStream(std::string_view("S/" + name), Bytes{1});
    const Bytes file = writer.Serialize();
    const auto dir = ParseDirectory(file);
    // Entry 0 is the root, type 5. Its tree holds only the storage S, so the root's child link
    // leads straight to S.
    ASSERT_EQ(dir.at(0).type, 5);
    const std::uint32_t storage = dir.at(0).child;
    ASSERT_NE(storage, kNoStream);
    EXPECT_EQ(trelm::cfb::Utf16ToUtf8(dir.at(storage).name), "S");
    EXPECT_EQ(SiblingOrder(dir, dir.at(storage).child), U16(c.expected));

    // The reader finds every name, in any letter case.
    const auto reader = Open(file);
    for (const auto& name : c.added) {
      trelm::cfb::EntryInfo info;
      EXPECT_TRUE(reader->FindPath(std::string_view("s/" + name), info).ok()) << name;
    }
  }
}

TEST(CompoundFileWriter, LargeSiblingTreesStayValidRedBlackTrees) {
  // 3, 7, 15 and 255 entries can fill a tree completely; 8 and 16 need one more level, where the
  // colours have to make up for uneven depth.
  for (int count : {2, 3, 7, 8, 15, 16, 17, 100, 255}) {
    SCOPED_TRACE(count);
    CompoundFileWriter writer;
    // 7919 and 1000 share no factor, so the names are distinct for these counts and none replaces
    // another. They arrive unsorted: n0, n919, n838, n757.
    for (int k = 0; k < count; ++k)
      writer.AddStream("n" + std::to_string(k * 7919 % 1000), Bytes{});
    const auto dir = ParseDirectory(writer.Serialize());
    const auto names = SiblingOrder(dir, dir.at(0).child);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(count));
    for (std::size_t k = 1; k < names.size(); ++k) {
      // Plain comparison is enough here, as the names differ only in digits and have no case to
      // fold.
      const bool ordered = names[k - 1].size() < names[k].size() ||
                           (names[k - 1].size() == names[k].size() && names[k - 1] < names[k]);
      EXPECT_TRUE(ordered) << trelm::cfb::Utf16ToUtf8(names[k - 1]) << " before "
                           << trelm::cfb::Utf16ToUtf8(names[k]);
    }
  }
}

// Streams below 4096 bytes live in the mini stream, the others in regular sectors.
TEST(CompoundFileWriter, StreamSizesAroundTheMiniStreamCutoff) {
  struct Case {
    std::size_t size;
    std::uint32_t miniFatSectors;  // header field: 1 when the stream is in the mini stream
  };
  // The sizes lie on both sides of the 64-byte mini sector and of the cutoff. 70000 bytes take 137
  // sectors, more than the 128 entries of one FAT sector. An empty stream occupies no sector, so
  // it needs no mini FAT.
  const Case cases[] = {{0, 0},    {1, 1},    {63, 1},   {64, 1},   {65, 1},
                        {4095, 1}, {4096, 0}, {4097, 0}, {70000, 0}};
  CompoundFileWriter all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes content = Pattern(c.size, static_cast<std::uint32_t>(c.size));
    CompoundFileWriter one;
    one.AddStream("Stream", content);
    const Bytes file = one.Serialize();
    EXPECT_EQ(U32(file, 0x40), c.miniFatSectors);
    EXPECT_EQ(ReadStream(*Open(file), "Stream"), content);
    all.AddStream(std::string_view("Storage/s" + std::to_string(c.size)), content);
  }
  // All of them in one file, mini and regular streams side by side.
  const auto file = Open(all.Serialize());
  for (const Case& c : cases) {
    EXPECT_EQ(ReadStream(*file, "Storage/s" + std::to_string(c.size)),
              Pattern(c.size, static_cast<std::uint32_t>(c.size)))
        << c.size;
  }
}

TEST(CompoundFileWriter, ManyStreamsInNestedStorages) {
  CompoundFileWriter writer;
  std::vector<std::pair<std::string, std::size_t>> streams;
  // The depth cycles from 0 to 5: k = 8 gives "Level 0/Level 1/Stream 8". Sizes run from 0 up to
  // just under 9000, so both kinds of stream occur; k = 111 is the first past the cutoff, with
  // 4107 bytes.
  for (int k = 0; k < 300; ++k) {
    std::string path;
    for (int level = 0; level < k % 6; ++level) path += "Level " + std::to_string(level) + "/";
    path += "Stream " + std::to_string(k);
    const std::size_t size = static_cast<std::size_t>(k * 37 % 9000);
    streams.emplace_back(path, size);
    writer.AddStream(std::string_view(path), Pattern(size, static_cast<std::uint32_t>(k)));
  }
  // Both missing storages are created inside the existing "Level 0", so the root gains no entry.
  writer.AddStorage("Level 0/Empty/Deeper");
  const auto file = Open(writer.Serialize());
  for (std::size_t k = 0; k < streams.size(); ++k) {
    EXPECT_EQ(ReadStream(*file, streams[k].first),
              Pattern(streams[k].second, static_cast<std::uint32_t>(k)))
        << streams[k].first;
  }
  trelm::cfb::EntryInfo deeper;
  ASSERT_TRUE(file->FindPath(std::string_view("Level 0/Empty/Deeper"), deeper).ok());
  EXPECT_EQ(deeper.type, trelm::cfb::EntryType::Storage);
  std::vector<trelm::cfb::EntryInfo> children;
  ASSERT_TRUE(file->Children(deeper.index, children).ok());
  EXPECT_TRUE(children.empty());
  // The root holds "Level 0" and the 50 streams of level zero.
  ASSERT_TRUE(file->Children(trelm::cfb::kRootEntry, children).ok());
  EXPECT_EQ(children.size(), 51u);
}

// 16 MB need 32768 data sectors, so 257 FAT sectors: 109 listed in the header and the rest in
// two chained DIFAT sectors.
TEST(CompoundFileWriter, FileBeyondTheHeadersDifat) {
  const Bytes big = Pattern(16u << 20, 7);
  const Bytes small = Pattern(300, 8);
  CompoundFileWriter writer;
  writer.AddStream("Big", big);
  writer.AddStream("Storage/Small", small);
  const Bytes bytes = writer.Serialize();
  // One DIFAT sector brings the total to 109 + 127 = 236 ids; only a count above that needs the
  // second.
  EXPECT_GT(U32(bytes, 0x2C), 236u) << "FAT sectors";
  EXPECT_EQ(U32(bytes, 0x48), 2u) << "DIFAT sectors";
  const auto file = Open(bytes);
  // A plain comparison keeps a failure from printing 16 MB of bytes.
  EXPECT_TRUE(ReadStream(*file, "Big") == big);
  EXPECT_EQ(ReadStream(*file, "Storage/Small"), small);
}

TEST(CompoundFileWriter, LaterContentReplacesAStreamReachedInAnyCase) {
  CompoundFileWriter writer;
  writer.AddStream("Region Storage/Region Stream", Bytes{1, 2, 3});
  writer.AddStream("REGION STORAGE/region stream", Bytes{4, 5});
  const auto file = Open(writer.Serialize());
  std::vector<trelm::cfb::EntryInfo> children;
  ASSERT_TRUE(file->Children(trelm::cfb::kRootEntry, children).ok());
  // One child shows that the second spelling found the existing storage instead of adding another;
  // the name keeps the spelling used first.
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(trelm::cfb::Utf16ToUtf8(children[0].name), "Region Storage");
  EXPECT_EQ(ReadStream(*file, "Region Storage/Region Stream"), (Bytes{4, 5}));
}

TEST(CompoundFileWriter, RejectsUnusablePaths) {
  // A directory entry has room for 32 UTF-16 units including the terminating null, so 31
  // characters is the longest name, as accepted below.
  const std::string tooLong(32, 'x');
  for (const std::string& path :
       {std::string(""), std::string("/a"), std::string("a/"), std::string("a//b"), tooLong,
        std::string("a:b"), std::string("x!y"), std::string("back\\slash")}) {
    CompoundFileWriter writer;
    EXPECT_THROW(writer.AddStream(std::string_view(path), Bytes{}), std::invalid_argument) << path;
  }
  CompoundFileWriter ok;
  EXPECT_NO_THROW(ok.AddStream(std::string_view(std::string(31, 'x')), Bytes{}));

  CompoundFileWriter writer;
  writer.AddStream("A/B", Bytes{});
  // B is a stream and cannot contain anything. The next two calls clash with an entry of the other
  // kind: a storage over the stream B, matched in another case, and a stream over the storage A.
  EXPECT_THROW(writer.AddStream("A/B/C", Bytes{}), std::invalid_argument);
  EXPECT_THROW(writer.AddStorage("a/b"), std::invalid_argument);
  EXPECT_THROW(writer.AddStream("A", Bytes{}), std::invalid_argument);
}

TEST(CompoundFileWriter, WriteFileGivesTheSerializedBytes) {
  CompoundFileWriter writer;
  writer.AddStream("Region Storage/Region Stream", Pattern(5000, 3));
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "trelm-writer-test.cfb";
  writer.WriteFile(path.string());
  std::unique_ptr<trelm::cfb::CompoundFile> file;
  const auto status = trelm::cfb::CompoundFile::OpenFile(path.string(), file);
  ASSERT_TRUE(status.ok()) << status.message;
  EXPECT_EQ(ReadStream(*file, "Region Storage/Region Stream"), Pattern(5000, 3));
  std::filesystem::remove(path);
  // The parent directories do not exist, and WriteFile has to throw instead of creating them.
  EXPECT_THROW(writer.WriteFile((path / "no" / "such" / "dir.cfb").string()), std::runtime_error);
}

}  // namespace
