// Reading well-formed compound files: both versions, small and large streams, the DIFAT,
// directory order and lookup, paths, and sequential reads with forward skips.
#include "platform/cfb/compound_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/cfb/image_builder.h"

namespace trelm::cfb {
namespace {

using testing::BuiltImage;
using testing::ImageBuilder;
using testing::Pattern;

// A failed open is recorded without ending the test, so callers check the returned pointer with
// ASSERT_TRUE before using it.
std::unique_ptr<CompoundFile> OpenOk(std::vector<std::uint8_t> bytes) {
  std::unique_ptr<CompoundFile> file;
  const Status status = CompoundFile::Open(std::move(bytes), file);
  EXPECT_TRUE(status.ok()) << std::hex << status.code << " " << status.message;
  return file;
}

// Reads a whole stream by path. The sentinel matters most for empty streams: a read that succeeded
// without touching the vector would return one byte instead of none.
std::vector<std::uint8_t> ReadAll(const CompoundFile& file, std::string_view path) {
  std::vector<std::uint8_t> bytes{0xEE};  // sentinel: must be replaced
  const Status status = file.ReadStream(path, bytes);
  EXPECT_TRUE(status.ok()) << path << ": " << std::hex << status.code << " " << status.message;
  return bytes;
}

// Sizes around every boundary the reader distinguishes: empty, one mini sector, the mini stream
// cutoff, one regular sector of each version, and several sectors.
struct SizeCase {
  std::uint16_t version;
  std::size_t size;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter in failure
// messages.
void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << "version " << c.version << ", " << c.size << " bytes";
}

class StreamSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Reads the same stream twice, once whole by path and once through a StreamReader, and expects the
// same bytes from both.
TEST_P(StreamSizeTest, ContentRoundTripsWholeAndInPieces) {
  const SizeCase c = GetParam();
  ImageBuilder builder(c.version);
  // A neighbour in the mini stream and one in regular sectors, so that reading past the stream's
  // own sectors would show foreign bytes.
  const auto before = builder.AddStream(u"A", Pattern(100, 7));
  const auto stream = builder.AddStream(u"Data", Pattern(c.size, 1));
  const auto after = builder.AddStream(u"Tail", Pattern(5000, 9));
  builder.SetChildren(0, {before, stream, after});
  auto file = OpenOk(builder.Build().bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->majorVersion(), c.version);
  EXPECT_EQ(ReadAll(*file, "Data"), Pattern(c.size, 1));

  // Odd-sized pieces cross mini sector and sector boundaries.
  EntryInfo info;
  ASSERT_TRUE(file->Find(kRootEntry, u"Data", info).ok());
  EXPECT_EQ(info.size, c.size);
  std::unique_ptr<StreamReader> reader;
  ASSERT_TRUE(file->OpenStream(info.index, reader).ok());
  std::vector<std::uint8_t> got;
  // 77 shares no factor with 64 or 512, so the pieces drift across the boundaries: the first one
  // covers bytes 0 to 76 and already crosses the mini sector boundary at 64.
  std::uint8_t piece[77];
  for (;;) {
    std::size_t delivered = 999;
    ASSERT_TRUE(reader->Read(piece, sizeof piece, &delivered).ok());
    got.insert(got.end(), piece, piece + delivered);
    // A short piece marks the end. 4096 bytes arrive as 53 full pieces (4081 bytes) and one of 15;
    // an empty stream ends on its first read with 0.
    if (delivered < sizeof piece) break;
  }
  EXPECT_EQ(got, Pattern(c.size, 1));
  EXPECT_EQ(reader->position(), c.size);
}

// Streams below 4096 bytes live in the mini stream, so 4095 and 4096 fall on either side of the
// cutoff. 64 fills one mini sector and 65 starts a second; in version 4, 8193 bytes spill into a
// third 4096-byte sector.
INSTANTIATE_TEST_SUITE_P(Sizes, StreamSizeTest,
                         ::testing::Values(SizeCase{3, 0}, SizeCase{3, 1}, SizeCase{3, 64},
                                           SizeCase{3, 65}, SizeCase{3, 4095}, SizeCase{3, 4096},
                                           SizeCase{3, 4097}, SizeCase{3, 100000}, SizeCase{4, 0},
                                           SizeCase{4, 63}, SizeCase{4, 4095}, SizeCase{4, 4096},
                                           SizeCase{4, 8193}, SizeCase{4, 100000}),
                         [](const auto& param) {
                           // Test names may hold only letters, digits and underscores, hence forms
                           // such as v3_4096.
                           return "v" + std::to_string(param.param.version) + "_" +
                                  std::to_string(param.param.size);
                         });

TEST(CompoundFileTest, FatSectorsListedInDifatSectorsDescribeTheStreams) {
  // 16 MB in 512-byte sectors need 257 FAT sectors: 109 listed in the header, 127 in the first
  // DIFAT sector, the rest in the second. The stream's last sectors are described by FAT sectors
  // that only the second DIFAT sector lists, so a misread DIFAT shows in the stream's bytes.
  ImageBuilder builder(3);
  // The stream alone fills 32768 sectors. At 128 entries to a FAT sector that takes 256 FAT
  // sectors, more than the 109 + 127 = 236 that the header and one DIFAT sector can list.
  const std::size_t size = 16 * 1024 * 1024;
  const auto big = builder.AddStream(u"Big", Pattern(size, 3));
  const auto small = builder.AddStream(u"Small", Pattern(300, 4));
  builder.SetChildren(0, {big, small});
  const BuiltImage image = builder.Build();
  ASSERT_EQ(image.difatSectors.size(), 2u);
  // A sector number divided by 128 gives the index of the FAT sector describing it. Indexes 0 to
  // 108 are in the header and 109 to 235 in the first DIFAT sector, so 236 is the first that needs
  // the second one.
  ASSERT_GE(image.chains[big].back() / 128, 109u + 127u);
  auto file = OpenOk(image.bytes);
  ASSERT_TRUE(file);
  // Comparing inside EXPECT_TRUE reports a mismatch without printing any of the contents.
  EXPECT_TRUE(ReadAll(*file, "Big") == Pattern(size, 3));
  EXPECT_EQ(ReadAll(*file, "Small"), Pattern(300, 4));
}

TEST(CompoundFileTest, Version4DifatSectorsHold1023FatSectorNumbers) {
  // Unused FAT sectors pad the FAT to 109 + 1023 + 3 sectors: two DIFAT sectors of 4096 bytes.
  ImageBuilder builder(4);
  // A 4096-byte sector has room for 1024 numbers, and the last one links to the next DIFAT sector,
  // which leaves 1023. The 3 extra FAT sectors therefore take slots 0 to 2 of the second DIFAT
  // sector.
  builder.SetMinimumFatSectors(109 + 1023 + 3);
  const auto big = builder.AddStream(u"Big", Pattern(20000, 3));
  builder.SetChildren(0, {big});
  BuiltImage image = builder.Build();
  ASSERT_EQ(image.difatSectors.size(), 2u);
  auto file = OpenOk(image.bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadAll(*file, "Big"), Pattern(20000, 3));
  // The last FAT sector is named only in the second DIFAT sector: pointing it outside the file
  // must be noticed.
  image.Put32(image.SectorOffset(image.difatSectors[1]) + 4 * 2, 0x00FFFFFF);
  std::unique_ptr<CompoundFile> damaged;
  // The changed slot 2 stands for FAT sector 1134, counted from zero (109 + 1023 + 2). Open itself
  // has to report it, before any stream is read.
  EXPECT_EQ(CompoundFile::Open(image.bytes, damaged).code, STG_E_READFAULT);
}

TEST(CompoundFileTest, ChildrenComeInNameOrderWithTypesSizesAndClassIds) {
  ImageBuilder builder;
  // Given in the format's order: shorter names first, then by upper-cased code units.
  const auto z = builder.AddStream(u"Z", Pattern(10));
  const auto ab = builder.AddStorage(u"ab");
  const auto ac = builder.AddStream(u"AC", Pattern(5000));
  const auto long1 = builder.AddStream(u"Longer", {});
  // Only this entry gets a class identifier, so the listing must report one here and none for its
  // siblings.
  builder.entry(ab).clsid = GUID{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  builder.SetChildren(0, {z, ab, ac, long1});
  auto file = OpenOk(builder.Build().bytes);
  ASSERT_TRUE(file);

  std::vector<EntryInfo> children;
  ASSERT_TRUE(file->Children(kRootEntry, children).ok());
  ASSERT_EQ(children.size(), 4u);
  // "ab" comes before "AC" because they are compared as "AB" and "AC"; by raw code units the
  // capital A (0x41) would sort before the small a (0x61).
  const struct {
    const char16_t* name;
    EntryType type;
    std::uint64_t size;
    bool hasClsid;
  } expected[] = {{u"Z", EntryType::Stream, 10, false},
                  {u"ab", EntryType::Storage, 0, true},
                  {u"AC", EntryType::Stream, 5000, false},
                  {u"Longer", EntryType::Stream, 0, false}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(children[i].name, expected[i].name);
    EXPECT_EQ(children[i].type, expected[i].type);
    EXPECT_EQ(children[i].size, expected[i].size);
    EXPECT_EQ(children[i].clsid.has_value(), expected[i].hasClsid);
  }
  // Checking the first field and the last byte exposes a swapped byte order in Data1 as well as a
  // shifted or shortened read.
  EXPECT_EQ(children[1].clsid->Data1, 0x01020304u);
  EXPECT_EQ(children[1].clsid->Data4[7], 16);
  EXPECT_EQ(file->Root().name, u"Root Entry");
  // The format gives the root an object type of its own, but the reader presents it as an ordinary
  // storage.
  EXPECT_EQ(file->Root().type, EntryType::Storage);

  EntryInfo info;
  ASSERT_TRUE(file->Info(children[2].index, info).ok());
  EXPECT_EQ(info.name, u"AC");
  EXPECT_EQ(info.size, 5000u);
  // Entries 0 to 4 are used; 5 is an unused slot of the last directory sector.
  EXPECT_EQ(file->Info(EntryIndex{5}, info).code, E_INVALIDARG);
  // Unlike 5, this index lies beyond the directory altogether, and it must be refused with the
  // same code.
  EXPECT_EQ(file->Info(EntryIndex{1000}, info).code, E_INVALIDARG);
}

TEST(CompoundFileTest, LookupIsCaseInsensitiveAndFindsEveryNodeOfTheTree) {
  ImageBuilder builder;
  std::vector<std::uint32_t> ids;
  // 40 names of two lengths, in order: every depth of a balanced tree is searched.
  for (int length = 2; length <= 3; ++length) {
    for (char16_t c = u'A'; c < u'A' + 20; ++c) {
      std::u16string name(static_cast<std::size_t>(length), c);
      // The size identifies the name: "CC" gets 202 bytes and "CCC" gets 302. The lookups below
      // can thus tell from the size alone that they reached the right entry.
      ids.push_back(builder.AddStream(name, Pattern(length * 100 + (c - u'A'), 0)));
    }
  }
  builder.SetChildren(0, ids);
  auto file = OpenOk(builder.Build().bytes);
  ASSERT_TRUE(file);
  for (int length = 2; length <= 3; ++length) {
    for (char16_t c = u'a'; c < u'a' + 20; ++c) {
      const std::u16string lower(static_cast<std::size_t>(length), c);
      SCOPED_TRACE(static_cast<char>(c));
      EntryInfo info;
      ASSERT_TRUE(file->Find(kRootEntry, lower, info).ok());
      EXPECT_EQ(info.size, static_cast<std::uint64_t>(length * 100 + (c - u'a')));
    }
  }
  EntryInfo info;
  // "AAAA" sorts after all the stored names because it is longer, while "A" and the empty name
  // sort before them, so these searches run off both ends of the tree.
  EXPECT_EQ(file->Find(kRootEntry, u"AAAA", info).code, STG_E_FILENOTFOUND);
  EXPECT_EQ(file->Find(kRootEntry, u"A", info).code, STG_E_FILENOTFOUND);
  EXPECT_EQ(file->Find(kRootEntry, u"", info).code, STG_E_FILENOTFOUND);
}

TEST(CompoundFileTest, NonAsciiNamesMatchByTheirUpperCase) {
  ImageBuilder builder;
  const auto a = builder.AddStream(u"\u00C4rger", Pattern(11));    // "Ärger"
  const auto b = builder.AddStream(u"\u03A3\u03A3", Pattern(12));  // two capital sigmas
  // The sigma name goes first because it has two code units against five.
  builder.SetChildren(0, {b, a});
  auto file = OpenOk(builder.Build().bytes);
  ASSERT_TRUE(file);
  EntryInfo info;
  ASSERT_TRUE(file->Find(kRootEntry, u"\u00E4RGER", info).ok());
  EXPECT_EQ(info.size, 11u);
  // Both small forms have U+03A3 as their upper case, so this matches the stored name. Comparing
  // lower-cased names would fail, since the final sigma stays distinct from the ordinary small
  // one.
  ASSERT_TRUE(file->Find(kRootEntry, u"\u03C3\u03C2", info).ok());  // small and final sigma
  EXPECT_EQ(info.size, 12u);
  // Paths are given in UTF-8, where C3 A4 is a small a with diaeresis; Find above takes UTF-16
  // directly.
  EXPECT_EQ(ReadAll(*file, "\xC3\xA4rger"), Pattern(11));
}

TEST(CompoundFileTest, PathsDescendThroughNestedStorages) {
  ImageBuilder builder(4);
  const auto outer = builder.AddStorage(u"Region Storage");
  const auto inner = builder.AddStorage(u"Inner");
  const auto deep = builder.AddStream(u"Deep", Pattern(6000, 2));
  const auto window = builder.AddStream(u"Region Window Stream", Pattern(30, 5));
  const auto top = builder.AddStream(u"Top", Pattern(3, 6));
  // Each child list is given with shorter names first, the order the directory tree is searched
  // in.
  builder.SetChildren(0, {top, outer});
  builder.SetChildren(outer, {inner, window});
  builder.SetChildren(inner, {deep});
  auto file = OpenOk(builder.Build().bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadAll(*file, "Region Storage/Region Window Stream"), Pattern(30, 5));
  EXPECT_EQ(ReadAll(*file, "region storage/INNER/deep"), Pattern(6000, 2));
  // A leading slash is accepted and still means the top level.
  EXPECT_EQ(ReadAll(*file, "/Top"), Pattern(3, 6));

  const struct {
    const char* path;
    HRESULT code;
  } failures[] = {
      {"Region Storage/Missing", STG_E_FILENOTFOUND},
      {"Top/Deep", STG_E_FILENOTFOUND},        // a stream where a storage is needed
      {"Region Storage", STG_E_FILENOTFOUND},  // a storage where a stream is needed
      {"Inner/Deep", STG_E_FILENOTFOUND},      // not at the top level
      {"\xFF", E_INVALIDARG},                  // not UTF-8
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.path);
    std::vector<std::uint8_t> bytes;
    const Status status = file->ReadStream(f.path, bytes);
    EXPECT_EQ(status.code, f.code);
    EXPECT_FALSE(status.message.empty());
  }
  EntryInfo info;
  ASSERT_TRUE(file->FindPath(std::string_view("Region Storage/Inner"), info).ok());
  EXPECT_EQ(info.type, EntryType::Storage);
  std::unique_ptr<StreamReader> reader;
  // The lookup of a storage succeeds; only opening it as a stream fails. The code is E_INVALIDARG
  // here, whereas ReadStream with a storage's path reports STG_E_FILENOTFOUND.
  EXPECT_EQ(file->OpenStream(info.index, reader).code, E_INVALIDARG);
  std::vector<EntryInfo> children;
  ASSERT_TRUE(file->FindPath(std::string_view("Top"), info).ok());
  EXPECT_EQ(file->Children(info.index, children).code, E_INVALIDARG);
}

TEST(CompoundFileTest, SkipMovesForwardAndPastTheEnd) {
  // 1000 bytes are read from the mini stream and 10000 from regular sectors, so skipping is tested
  // over both kinds of chain.
  for (const std::size_t size : {std::size_t{1000}, std::size_t{10000}}) {
    SCOPED_TRACE(size);
    ImageBuilder builder;
    builder.SetChildren(0, {builder.AddStream(u"S", Pattern(size, 3))});
    auto file = OpenOk(builder.Build().bytes);
    ASSERT_TRUE(file);
    EntryInfo info;
    ASSERT_TRUE(file->Find(kRootEntry, u"S", info).ok());
    std::unique_ptr<StreamReader> reader;
    ASSERT_TRUE(file->OpenStream(info.index, reader).ok());
    const std::vector<std::uint8_t> all = Pattern(size, 3);
    std::uint8_t buf[8];
    std::size_t delivered = 0;
    // 517 is 8 * 64 + 5 and also 512 + 5, so the read starts inside a sector in either layout,
    // after whole sectors have been passed over.
    reader->Skip(517);
    ASSERT_TRUE(reader->Read(buf, 8, &delivered).ok());
    ASSERT_EQ(delivered, 8u);
    EXPECT_EQ(0, std::memcmp(buf, &all[517], 8));
    // The position is 517 + 8 = 525, and 525 + size - 530 gives size - 5. For 1000 bytes the skip
    // is 470 and ends at 995, so the next read of 8 can deliver only 5.
    reader->Skip(size - 530);  // to 5 bytes before the end
    ASSERT_TRUE(reader->Read(buf, 8, &delivered).ok());
    ASSERT_EQ(delivered, 5u);
    EXPECT_EQ(0, std::memcmp(buf, &all[size - 5], 5));
    // The skip must stop at the end instead of wrapping. From position 1000, a plain 64-bit
    // addition would give 999 and the next read would return the last byte again.
    reader->Skip(UINT64_MAX);
    // A value that no 8-byte read can deliver, so a Read that left the counter untouched would
    // show. Reading at the end is a success with 0 bytes, not an error.
    delivered = 99;
    ASSERT_TRUE(reader->Read(buf, 8, &delivered).ok());
    EXPECT_EQ(delivered, 0u);
  }
}

TEST(CompoundFileTest, ReadersOutliveTheirFile) {
  ImageBuilder builder;
  builder.SetChildren(0, {builder.AddStream(u"S", Pattern(700, 8))});
  auto file = OpenOk(builder.Build().bytes);
  ASSERT_TRUE(file);
  EntryInfo info;
  ASSERT_TRUE(file->Find(kRootEntry, u"S", info).ok());
  std::unique_ptr<StreamReader> reader;
  ASSERT_TRUE(file->OpenStream(info.index, reader).ok());
  // From here on the reader itself has to keep alive whatever it reads from, such as the file's
  // bytes and the stream's sector chain.
  file.reset();
  std::vector<std::uint8_t> got(700);
  std::size_t delivered = 0;
  ASSERT_TRUE(reader->Read(got.data(), got.size(), &delivered).ok());
  EXPECT_EQ(delivered, 700u);
  EXPECT_EQ(got, Pattern(700, 8));
}

TEST(CompoundFileTest, Version3IgnoresTheHighHalfOfStreamSizes) {
  // Older writers left it uninitialised; version 3 streams are below 4 GB.
  ImageBuilder builder;
  const auto s = builder.AddStream(u"S", Pattern(5000, 1));
  builder.SetChildren(0, {s});
  // The size field starts at 0x78 in a directory entry and its high half 4 bytes later. Read as 64
  // bits, the patched size would be 0xDEADBEEF00001388 instead of 5000 (0x1388), far more than the
  // file holds.
  BuiltImage image = builder.Build();
  image.Put32(image.EntryOffset(s) + 0x78 + 4, 0xDEADBEEF);
  auto file = OpenOk(image.bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(ReadAll(*file, "S"), Pattern(5000, 1));
}

TEST(CompoundFileTest, OpensFilesAndProbesThem) {
  // The random suffix keeps test runs that share the temporary directory apart.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("cfb-test-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  ImageBuilder builder;
  builder.SetChildren(0, {builder.AddStream(u"S", Pattern(9000, 4))});
  // Returns the path in UTF-8. The ofstream is a temporary, so the file is flushed and closed at
  // the end of that statement, before anything opens it by the returned path.
  const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return (dir / name).u8string();
  };
  // In C++20 u8string() yields char8_t text, which does not convert to std::string, so the bytes
  // are copied one by one.
  const auto toString = [](const std::u8string& s) { return std::string(s.begin(), s.end()); };
  const std::string good = toString(write("good \xC3\xA9.cfb", builder.Build().bytes));
  const std::string empty = toString(write("empty.cfb", {}));
  // Nine bytes are one more than the 8-byte signature, so this file has to be refused for its
  // content and not merely for being too short.
  const std::string text =
      toString(write("text.cfb", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r'}));
  const std::string missing = toString((dir / "missing.cfb").u8string());

  // S_FALSE is a success code too, so a caller has to compare with S_OK; SUCCEEDED would also
  // accept files that are not compound files.
  EXPECT_EQ(CompoundFile::ProbeFile(good), S_OK);
  EXPECT_EQ(CompoundFile::ProbeFile(empty), S_FALSE);
  EXPECT_EQ(CompoundFile::ProbeFile(text), S_FALSE);
  EXPECT_EQ(CompoundFile::ProbeFile(missing), STG_E_FILENOTFOUND);

  std::unique_ptr<CompoundFile> file;
  ASSERT_TRUE(CompoundFile::OpenFile(good, file).ok());
  EXPECT_EQ(ReadAll(*file, "S"), Pattern(9000, 4));
  // What ProbeFile answers with S_FALSE, OpenFile turns into a failure code, and a missing file
  // stays distinguishable from one of the wrong kind.
  EXPECT_EQ(CompoundFile::OpenFile(empty, file).code, STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(CompoundFile::OpenFile(text, file).code, STG_E_FILEALREADYEXISTS);
  EXPECT_EQ(CompoundFile::OpenFile(missing, file).code, STG_E_FILENOTFOUND);
  EXPECT_EQ(CompoundFile::OpenFile(toString(dir.u8string()), file).code, STG_E_ACCESSDENIED);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace trelm::cfb
