// Damaged compound files: each case starts from a well-formed image, breaks one thing, and names
// the stage that must reject it (opening the file, or opening one stream) and the code it must
// give. Under the sanitizers these cases also show that nothing reads out of bounds and that no
// allocation follows a declared size the file cannot hold.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <objbase.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/cfb/platform_reader.h"
#endif

#include "platform/cfb/compound_file.h"
#include "platform/cfb/format.h"
#include "tests/cfb/image_builder.h"

namespace trelm::cfb {
namespace {

namespace fmt = format;
using testing::BuiltImage;
using testing::ImageBuilder;
using testing::Pattern;

// Directory of the base image: the root, storage "St" holding the small stream "Small", and the
// regular stream "Big", which is the last thing in the file. Big is the root's child, St its left
// sibling; a lookup of a name that sorts after "Big" passes Big's right link.
constexpr std::uint32_t kSt = 1;
constexpr std::uint32_t kBig = 2;
constexpr std::uint32_t kSmall = 3;
constexpr std::size_t kBigSize = 5000;
constexpr std::size_t kSmallSize = 3000;
// With extras, the root also holds "Healthy" (its child), "Extra Stream" and "Other Storage"
// (holding "Inner"): the last two lie off the way to St and Big.
constexpr std::uint32_t kExtraStream = 5;
constexpr std::uint32_t kInner = 7;

BuiltImage BaseImage(std::uint16_t version, std::uint32_t minimumFatSectors, bool extras = false) {
  ImageBuilder builder(version);
  builder.SetMinimumFatSectors(minimumFatSectors);
  const auto st = builder.AddStorage(u"St");
  const auto big = builder.AddStream(u"Big", Pattern(kBigSize, 1));
  const auto small = builder.AddStream(u"Small", Pattern(kSmallSize, 2));
  EXPECT_EQ(st, kSt);
  EXPECT_EQ(big, kBig);
  EXPECT_EQ(small, kSmall);
  builder.SetChildren(st, {small});
  if (!extras) {
    builder.SetChildren(0, {st, big});
    return builder.Build();
  }
  const auto healthy = builder.AddStream(u"Healthy", {});
  const auto extra = builder.AddStream(u"Extra Stream", {});
  const auto other = builder.AddStorage(u"Other Storage");
  const auto inner = builder.AddStream(u"Inner", {});
  EXPECT_EQ(extra, kExtraStream);
  EXPECT_EQ(inner, kInner);
  builder.SetChildren(0, {st, big, healthy, extra, other});
  builder.SetChildren(other, {inner});
  return builder.Build();
}

// Where the damage stops the reader: opening the file; opening one stream; looking up one path
// (the directory's tree is damaged on the way); or nowhere, for damage in elements the two
// streams do not depend on.
enum class Stage { Open, Stream, Lookup, Ignored };

struct MalformedCase {
  const char* name;
  std::uint16_t version;
  std::uint32_t minimumFatSectors;  // above 109: the image has DIFAT sectors
  void (*damage)(BuiltImage&);
  Stage stage;
  const char* stream;  // for Stage::Stream
  HRESULT code;
  const char* message = nullptr;  // the refusal's words, where they name a field and its value
  // Stage::Lookup: a path that still reads ("" when none does); the other stages check both
  // "Big" and "St/Small" that the stage leaves.
  const char* intact = "";
  bool extras = false;  // the base image with the extra elements
};

std::size_t Entry(const BuiltImage& image, std::uint32_t id, std::uint32_t field) {
  return image.EntryOffset(id) + field;
}

const MalformedCase kCases[] = {
    // Not a compound file at all.
    {"Empty", 3, 0, [](BuiltImage& i) { i.bytes.clear(); }, Stage::Open, "",
     STG_E_FILEALREADYEXISTS},
    {"SignatureOnlyInPart", 3, 0, [](BuiltImage& i) { i.bytes.resize(7); }, Stage::Open, "",
     STG_E_FILEALREADYEXISTS},
    {"WrongSignature", 3, 0, [](BuiltImage& i) { i.bytes[7] ^= 1; }, Stage::Open, "",
     STG_E_FILEALREADYEXISTS},
    // The header.
    {"CutInsideHeader", 3, 0, [](BuiltImage& i) { i.bytes.resize(300); }, Stage::Open, "",
     STG_E_FILEALREADYEXISTS, "file ends inside the header, after 300 bytes"},
    {"ByteOrder", 3, 0, [](BuiltImage& i) { i.Put16(fmt::kHeaderByteOrder, 0xFEFF); }, Stage::Open,
     "", STG_E_FILEALREADYEXISTS, "byte order 0xFEFF, expected 0xFFFE"},
    {"Version0", 3, 0, [](BuiltImage& i) { i.Put16(fmt::kHeaderMajorVersion, 0); }, Stage::Open, "",
     STG_E_FILEALREADYEXISTS, "major version 0, expected 3 or 4"},
    {"Version2", 3, 0, [](BuiltImage& i) { i.Put16(fmt::kHeaderMajorVersion, 2); }, Stage::Open, "",
     STG_E_FILEALREADYEXISTS, "major version 2, expected 3 or 4"},
    {"Version3With4096Sectors", 3, 0, [](BuiltImage& i) { i.Put16(fmt::kHeaderSectorShift, 12); },
     Stage::Open, "", STG_E_FILEALREADYEXISTS, "sector shift 12, expected 9 in version 3"},
    {"Version4With512Sectors", 4, 0, [](BuiltImage& i) { i.Put16(fmt::kHeaderSectorShift, 9); },
     Stage::Open, "", STG_E_FILEALREADYEXISTS, "sector shift 9, expected 12 in version 4"},
    {"HugeSectorShift", 3, 0, [](BuiltImage& i) { i.Put16(fmt::kHeaderSectorShift, 40); },
     Stage::Open, "", STG_E_FILEALREADYEXISTS, "sector shift 40, expected 9 in version 3"},
    {"MiniSectorShift", 3, 0, [](BuiltImage& i) { i.Put16(fmt::kHeaderMiniSectorShift, 7); },
     Stage::Open, "", STG_E_FILEALREADYEXISTS, "mini sector shift 7, expected 6"},
    {"MiniStreamCutoff", 3, 0, [](BuiltImage& i) { i.Put32(fmt::kHeaderMiniStreamCutoff, 8192); },
     Stage::Open, "", STG_E_FILEALREADYEXISTS, "mini stream cutoff 8192, expected 4096"},
    // FAT and DIFAT.
    {"FatCountBeyondFile", 3, 0, [](BuiltImage& i) { i.Put32(fmt::kHeaderFatSectors, 0xFFFFFFFF); },
     Stage::Open, "", STG_E_READFAULT},
    {"FatSectorBeyondFile", 3, 0, [](BuiltImage& i) { i.Put32(fmt::kHeaderDifat, 0x00FFFFFF); },
     Stage::Open, "", STG_E_READFAULT},
    {"FatSectorIsFreeSect", 3, 0,
     [](BuiltImage& i) { i.Put32(fmt::kHeaderDifat, fmt::kFreeSector); }, Stage::Open, "",
     STG_E_DOCFILECORRUPT, "special sector 0xFFFFFFFF in the FAT's sector list"},
    {"DifatLoops", 3, 246,
     [](BuiltImage& i) { i.Put32(i.SectorOffset(i.difatSectors[0]) + 508, i.difatSectors[0]); },
     Stage::Open, "", STG_E_DOCFILECORRUPT},
    {"DifatEndsEarly", 3, 246,
     [](BuiltImage& i) { i.Put32(i.SectorOffset(i.difatSectors[0]) + 508, fmt::kEndOfChain); },
     Stage::Open, "", STG_E_DOCFILECORRUPT},
    {"DifatStartBeyondFile", 4, 1200,
     [](BuiltImage& i) { i.Put32(fmt::kHeaderFirstDifatSector, 0x0FFFFFFF); }, Stage::Open, "",
     STG_E_READFAULT},
    {"DifatStartIsFatSect", 4, 1200,
     [](BuiltImage& i) { i.Put32(fmt::kHeaderFirstDifatSector, fmt::kFatSector); }, Stage::Open, "",
     STG_E_DOCFILECORRUPT},
    {"CutBeforeDirectory", 3, 0, [](BuiltImage& i) { i.bytes.resize(1024); }, Stage::Open, "",
     STG_E_READFAULT},
    {"Version4CutInsideHeaderSector", 4, 0, [](BuiltImage& i) { i.bytes.resize(2048); },
     Stage::Open, "", STG_E_READFAULT},
    // Directory.
    {"NoDirectory", 3, 0,
     [](BuiltImage& i) { i.Put32(fmt::kHeaderFirstDirectorySector, fmt::kEndOfChain); },
     Stage::Open, "", STG_E_DOCFILECORRUPT},
    {"DirectoryStartOutOfRange", 3, 0,
     [](BuiltImage& i) { i.Put32(fmt::kHeaderFirstDirectorySector, 0x7FFFFFFF); }, Stage::Open, "",
     STG_E_DOCFILECORRUPT, "sector 0x7FFFFFFF out of range in the directory"},
    {"DirectoryChainLoops", 3, 0,
     [](BuiltImage& i) { i.SetFat(i.directorySectors[0], i.directorySectors[0]); }, Stage::Open, "",
     STG_E_DOCFILECORRUPT},
    {"DirectoryChainHitsFreeSect", 3, 0,
     [](BuiltImage& i) { i.SetFat(i.directorySectors[0], fmt::kFreeSector); }, Stage::Open, "",
     STG_E_DOCFILECORRUPT},
    {"RootIsNotRoot", 3, 0,
     [](BuiltImage& i) { i.bytes[Entry(i, 0, fmt::kEntryObjectType)] = fmt::kObjectStorage; },
     Stage::Open, "", STG_E_DOCFILECORRUPT, "first directory entry of type 1, not the root (5)"},
    // The directory's tree: the file opens, and a lookup fails where its way meets the damage.
    {"ChildOutOfRange", 3, 0, [](BuiltImage& i) { i.Put32(Entry(i, 0, fmt::kEntryChild), 4000); },
     Stage::Lookup, "Big", STG_E_DOCFILECORRUPT,
     "directory entry 0 links to entry 4000, beyond the directory's 4 entries"},
    {"SiblingLoopsToItself", 3, 0,
     [](BuiltImage& i) { i.Put32(Entry(i, kBig, fmt::kEntryRightSibling), kBig); }, Stage::Lookup,
     "Nothing", STG_E_DOCFILECORRUPT, nullptr, "Big"},
    {"ChildLoopsToRoot", 3, 0, [](BuiltImage& i) { i.Put32(Entry(i, kSt, fmt::kEntryChild), 0); },
     Stage::Lookup, "St/Small", STG_E_DOCFILECORRUPT,
     "directory entry 1 links to entry 0, reached before: a loop or a shared link", "Big"},
    // "Small" is found before the loop behind it; a shorter name goes into it.
    {"ChildLoopsToAncestorTree", 3, 0,
     [](BuiltImage& i) { i.Put32(Entry(i, kSmall, fmt::kEntryLeftSibling), kSt); }, Stage::Lookup,
     "St/A", STG_E_DOCFILECORRUPT, nullptr, "St/Small"},
    {"LinkToUnusedEntry", 3, 0,
     [](BuiltImage& i) { i.bytes[Entry(i, kSmall, fmt::kEntryObjectType)] = 0; }, Stage::Lookup,
     "St/Small", STG_E_DOCFILECORRUPT,
     "directory entry 1 links to entry 3 of type 0, neither storage nor stream", "Big"},
    {"UnknownObjectType", 3, 0,
     [](BuiltImage& i) { i.bytes[Entry(i, kSmall, fmt::kEntryObjectType)] = 3; }, Stage::Lookup,
     "St/Small", STG_E_DOCFILECORRUPT, nullptr, "Big"},
    // Every lookup from the root compares with Big first.
    {"NameLengthTooLong", 3, 0,
     [](BuiltImage& i) { i.Put16(Entry(i, kBig, fmt::kEntryNameLength), 66); }, Stage::Lookup,
     "St/Small", STG_E_DOCFILECORRUPT, "directory entry 2: name length 66 bytes, more than 64"},
    // Damage in elements off the way to the two streams is not looked at, as with the platform.
    {"ExtraStreamNameTooLong", 3, 0,
     [](BuiltImage& i) { i.Put16(Entry(i, kExtraStream, fmt::kEntryNameLength), 200); },
     Stage::Ignored, "", S_OK, nullptr, "", true},
    {"ExtraStorageChildUnused", 3, 0,
     [](BuiltImage& i) { i.bytes[Entry(i, kInner, fmt::kEntryObjectType)] = 0; }, Stage::Ignored,
     "", S_OK, nullptr, "", true},
    // Mini FAT and mini stream: the streams stored there fail, the others read.
    {"MiniFatLoops", 3, 0,
     [](BuiltImage& i) { i.SetFat(i.miniFatSectors[0], i.miniFatSectors[0]); }, Stage::Stream,
     "St/Small", STG_E_DOCFILECORRUPT},
    {"MiniStreamStartOutOfRange", 3, 0,
     [](BuiltImage& i) { i.Put32(Entry(i, 0, fmt::kEntryStartSector), 0x00ABCDEF); }, Stage::Stream,
     "St/Small", STG_E_DOCFILECORRUPT},
    {"MiniStreamLargerThanFile", 3, 0,
     [](BuiltImage& i) { i.Put32(Entry(i, 0, fmt::kEntryStreamSize), 0xFFFFFFF0); }, Stage::Stream,
     "St/Small", STG_E_DOCFILECORRUPT},
    {"MiniStreamChainLoops", 3, 0, [](BuiltImage& i) { i.SetFat(i.chains[0][4], i.chains[0][0]); },
     Stage::Stream, "St/Small", STG_E_DOCFILECORRUPT},
    // One stream's chain: the file opens, the stream does not.
    {"StreamStartOutOfRange", 3, 0,
     [](BuiltImage& i) { i.Put32(Entry(i, kBig, fmt::kEntryStartSector), 0x00FFFF00); },
     Stage::Stream, "Big", STG_E_DOCFILECORRUPT, "sector 0x00FFFF00 out of range in a stream"},
    {"StreamChainLoops", 3, 0,
     [](BuiltImage& i) { i.SetFat(i.chains[kBig][3], i.chains[kBig][1]); }, Stage::Stream, "Big",
     STG_E_DOCFILECORRUPT},
    {"StreamChainEndsEarly", 3, 0,
     [](BuiltImage& i) { i.SetFat(i.chains[kBig][2], fmt::kEndOfChain); }, Stage::Stream, "Big",
     STG_E_DOCFILECORRUPT},
    {"StreamChainHitsFreeSect", 3, 0,
     [](BuiltImage& i) { i.SetFat(i.chains[kBig][2], fmt::kFreeSector); }, Stage::Stream, "Big",
     STG_E_DOCFILECORRUPT},
    {"StreamLargerThanFile", 3, 0,
     [](BuiltImage& i) { i.Put32(Entry(i, kBig, fmt::kEntryStreamSize), 0xFFFFFFF0); },
     Stage::Stream, "Big", STG_E_DOCFILECORRUPT},
    {"Version4StreamOfATerabyte", 4, 0,
     [](BuiltImage& i) { i.Put64(Entry(i, kBig, fmt::kEntryStreamSize), std::uint64_t{1} << 40); },
     Stage::Stream, "Big", STG_E_DOCFILECORRUPT},
    {"StreamCutShort", 3, 0, [](BuiltImage& i) { i.bytes.resize(i.bytes.size() - 600); },
     Stage::Stream, "Big", STG_E_READFAULT},
    {"SmallStreamChainLoops", 3, 0,
     [](BuiltImage& i) { i.SetMiniFat(i.chains[kSmall][5], i.chains[kSmall][2]); }, Stage::Stream,
     "St/Small", STG_E_DOCFILECORRUPT},
    {"SmallStreamStartOutOfRange", 3, 0,
     [](BuiltImage& i) { i.Put32(Entry(i, kSmall, fmt::kEntryStartSector), 5000); }, Stage::Stream,
     "St/Small", STG_E_DOCFILECORRUPT},
    {"SmallStreamBeyondMiniStream", 3, 0,
     [](BuiltImage& i) {
       // Mini sector 120 has a mini FAT entry but lies past the mini stream's 47 sectors.
       i.SetMiniFat(i.chains[kSmall][1], 120);
       i.SetMiniFat(120, fmt::kEndOfChain);
     },
     Stage::Stream, "St/Small", STG_E_DOCFILECORRUPT},
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
  *os << c.name;
}

class MalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTest, IsRejectedAtItsStageWithItsCode) {
  const MalformedCase& c = GetParam();
  BuiltImage image = BaseImage(c.version, c.minimumFatSectors, c.extras);
  {
    // The undamaged image reads, so the failure below comes from the damage.
    std::unique_ptr<CompoundFile> file;
    ASSERT_TRUE(CompoundFile::Open(image.bytes, file).ok());
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(file->ReadStream("Big", bytes).ok());
    ASSERT_TRUE(file->ReadStream("St/Small", bytes).ok());
  }
  c.damage(image);
  std::unique_ptr<CompoundFile> file;
  const Status opened = CompoundFile::Open(image.bytes, file);
  if (c.stage == Stage::Open) {
    EXPECT_EQ(opened.code, c.code) << std::hex << opened.code << " " << opened.message;
    EXPECT_FALSE(opened.message.empty());
    if (c.message) {
      EXPECT_EQ(opened.message, c.message);
    }
    EXPECT_FALSE(file);
    return;
  }
  ASSERT_TRUE(opened.ok()) << std::hex << opened.code << " " << opened.message;
  std::vector<std::uint8_t> bytes;
  std::vector<std::string> intact = {"Big", "St/Small"};
  if (c.stage != Stage::Ignored) {
    const Status read = file->ReadStream(c.stream, bytes);
    EXPECT_EQ(read.code, c.code) << std::hex << read.code << " " << read.message;
    EXPECT_FALSE(read.message.empty());
    if (c.message) {
      EXPECT_EQ(read.message, c.message);
    }
    std::erase(intact, c.stream);
    if (c.stage == Stage::Lookup)
      intact = *c.intact ? std::vector<std::string>{c.intact} : std::vector<std::string>{};
  }
  // The damage is confined: what does not depend on it reads whole.
  for (const std::string& path : intact) {
    const Status read = file->ReadStream(path, bytes);
    EXPECT_TRUE(read.ok()) << path << ": " << read.message;
    EXPECT_EQ(bytes, path == "Big" ? Pattern(kBigSize, 1) : Pattern(kSmallSize, 2)) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

#if defined(_WIN32)
// The platform's structured storage on the same damaged files: the signature probe agrees on
// every one, and where the platform refuses the file at open, these cases get its code. (On the
// other cases it opens the file and fails later, or reads short, or reads what it can: damage
// that we refuse as soon as we see it.)
TEST(MalformedTest, PlatformAgreesOnProbeAndOnTheCodesOfRefusedHeaders) {
  const std::set<std::string> sameCodeAtOpen = {"Empty",
                                                "SignatureOnlyInPart",
                                                "WrongSignature",
                                                "CutInsideHeader",
                                                "HugeSectorShift",
                                                "MiniSectorShift",
                                                "MiniStreamCutoff",
                                                "FatSectorBeyondFile",
                                                "DifatEndsEarly",
                                                "CutBeforeDirectory",
                                                "Version4CutInsideHeaderSector"};
  const auto path = std::filesystem::temp_directory_path() / L"cfb-malformed.cfb";
  const std::u8string u8 = path.u8string();
  const std::string utf8(u8.begin(), u8.end());
  for (const MalformedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    BuiltImage image = BaseImage(c.version, c.minimumFatSectors, c.extras);
    c.damage(image);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.bytes.data()),
               static_cast<std::streamsize>(image.bytes.size()));
    EXPECT_EQ(CompoundFile::ProbeFile(utf8), StgIsStorageFile(path.c_str()));
    if (sameCodeAtOpen.count(c.name) == 0) continue;
    IStorage* root = nullptr;
    const HRESULT hr = StgOpenStorage(
        path.c_str(), nullptr, STGM_DIRECT | STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &root);
    if (root) root->Release();
    EXPECT_EQ(hr, c.code) << std::hex << hr;
  }
  std::filesystem::remove(path);
}
#endif

#if defined(_WIN32)
// Where we ignore damage because the streams asked for do not depend on it, the platform reads
// them too: a region that loads on Windows loads with our reader.
TEST(MalformedTest, PlatformReadsTheStreamsBesideIgnoredDamage) {
  const auto path = std::filesystem::temp_directory_path() / L"cfb-ignored.cfb";
  const auto check =
      [&path](const std::vector<std::uint8_t>& bytes,
              const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& streams) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::unique_ptr<CompoundFile> file;
        ASSERT_TRUE(CompoundFile::Open(bytes, file).ok());
        for (const auto& [stream, content] : streams) {
          SCOPED_TRACE(stream);
          std::vector<std::uint8_t> ours, theirs;
          EXPECT_TRUE(file->ReadStream(stream, ours).ok());
          EXPECT_EQ(platform::ReadStreamWithPlatform(path.wstring(), stream, theirs), S_OK);
          EXPECT_EQ(ours, content);
          EXPECT_EQ(theirs, content);
        }
      };
  for (const MalformedCase& c : kCases) {
    if (c.stage != Stage::Ignored) continue;
    SCOPED_TRACE(c.name);
    BuiltImage image = BaseImage(c.version, c.minimumFatSectors, c.extras);
    c.damage(image);
    check(image.bytes, {{"Big", Pattern(kBigSize, 1)}, {"St/Small", Pattern(kSmallSize, 2)}});
  }
  {
    SCOPED_TRACE("mini stream cut after the last small stream");
    ImageBuilder builder;
    builder.SetChildren(0, {builder.AddStream(u"Small", Pattern(kSmallSize, 2))});
    BuiltImage image = builder.Build();
    image.bytes.resize(image.bytes.size() - (512 - 440));
    check(image.bytes, {{"Small", Pattern(kSmallSize, 2)}});
  }
  std::filesystem::remove(path);
}
#endif

TEST(MalformedTest, LastSectorCutAfterTheStreamsLastByteStillReads) {
  // Big is the last thing in the file and uses 392 bytes of its last sector.
  BuiltImage image = BaseImage(3, 0);
  image.bytes.resize(image.bytes.size() - (512 - kBigSize % 512));
  std::unique_ptr<CompoundFile> file;
  ASSERT_TRUE(CompoundFile::Open(image.bytes, file).ok());
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(file->ReadStream("Big", bytes).ok());
  EXPECT_EQ(bytes, Pattern(kBigSize, 1));
  image.bytes.pop_back();
  ASSERT_TRUE(CompoundFile::Open(image.bytes, file).ok());
  EXPECT_EQ(file->ReadStream("Big", bytes).code, STG_E_READFAULT);
}

TEST(MalformedTest, MiniStreamCutAfterTheLastSmallStreamsLastByteStillReads) {
  // Without regular streams the mini stream is the last thing in the file. Its 47 mini sectors
  // (3008 bytes) end 448 bytes into its last sector; "Small" ends at byte 3000, 440 bytes into
  // it. The platform's reader takes such a file; every byte of every stream is there.
  ImageBuilder builder;
  builder.SetChildren(0, {builder.AddStream(u"Small", Pattern(kSmallSize, 2))});
  BuiltImage image = builder.Build();
  image.bytes.resize(image.bytes.size() - (512 - 440));
  std::unique_ptr<CompoundFile> file;
  ASSERT_TRUE(CompoundFile::Open(image.bytes, file).ok());
  std::vector<std::uint8_t> bytes;
  const Status read = file->ReadStream("Small", bytes);
  ASSERT_TRUE(read.ok()) << read.message;
  EXPECT_EQ(bytes, Pattern(kSmallSize, 2));
  // One byte of the stream missing: the file still opens, the stream does not.
  image.bytes.pop_back();
  ASSERT_TRUE(CompoundFile::Open(image.bytes, file).ok());
  const Status cut = file->ReadStream("Small", bytes);
  EXPECT_EQ(cut.code, STG_E_READFAULT);
  EXPECT_EQ(cut.message, "file ends before a sector of the mini stream");
}

TEST(MalformedTest, LongSiblingListsAndDeepNestingNeedNoCallStack) {
  // A sibling "tree" that is one long list, and storages nested thousands deep: the tree check
  // and the lookups must not recurse per level.
  constexpr std::uint32_t kCount = 20000;
  ImageBuilder builder;
  std::vector<std::uint32_t> ids;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    const std::string digits = std::to_string(100000 + i).substr(1);  // "00000" ...
    const std::u16string name(digits.begin(), digits.end());
    ids.push_back(builder.AddStream(name, {}));
  }
  // Right-linked list in ascending order; "Nest" is shorter, so it sorts first.
  builder.entry(0).child = ids[0];
  for (std::uint32_t i = 0; i + 1 < kCount; ++i) builder.entry(ids[i]).right = ids[i + 1];
  std::uint32_t parent = builder.AddStorage(u"Nest");
  builder.entry(ids[0]).left = parent;
  for (int depth = 0; depth < 5000; ++depth) {
    const std::uint32_t child = builder.AddStorage(u"Nest");
    builder.entry(parent).child = child;
    parent = child;
  }
  builder.entry(parent).child = builder.AddStream(u"Leaf", Pattern(10));
  std::unique_ptr<CompoundFile> file;
  const Status status = CompoundFile::Open(builder.Build().bytes, file);
  ASSERT_TRUE(status.ok()) << status.message;
  EntryInfo info;
  ASSERT_TRUE(file->Find(kRootEntry, u"19999", info).ok());
  std::vector<EntryInfo> children;
  ASSERT_TRUE(file->Children(kRootEntry, children).ok());
  EXPECT_EQ(children.size(), kCount + 1);
  std::u16string path;
  for (int depth = 0; depth <= 5000; ++depth) path += u"Nest/";
  path += u"Leaf";
  ASSERT_TRUE(file->FindPath(std::u16string_view(path), info).ok());
  EXPECT_EQ(info.size, 10u);
}

}  // namespace
}  // namespace trelm::cfb
