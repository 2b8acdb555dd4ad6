// Every byte of a small file's structure (header, FAT, directory, mini FAT) set to a few values:
// the reader either refuses the file, the listing of a storage or the stream with a documented
// code and a message, or reads streams that the file can hold. Under the sanitizers this also shows
// that no damage makes it read outside the file or allocate by a declared size.
#include <gtest/gtest.h>

#include <set>

#include "platform/cfb/compound_file.h"
#include "tests/cfb/image_builder.h"

namespace trelm::cfb {
namespace {

using testing::BuiltImage;
using testing::ImageBuilder;
using testing::Pattern;

const std::set<HRESULT> kDocumentedCodes = {STG_E_FILEALREADYEXISTS, STG_E_READFAULT,
                                            STG_E_DOCFILECORRUPT, STG_E_FILENOTFOUND};

// Opens `bytes` and reads every stream it can reach; returns a description of the first broken
// rule, or "" when every outcome was allowed.
std::string CheckOutcome(const std::vector<std::uint8_t>& bytes) {
  std::unique_ptr<CompoundFile> file;
  const Status opened = CompoundFile::Open(bytes, file);
  if (!opened.ok()) {
    if (!kDocumentedCodes.count(opened.code) || opened.message.empty() || file) {
      return "open gave " + std::to_string(opened.code) + " '" + opened.message + "'";
    }
    return "";
  }
  std::vector<EntryIndex> storages{kRootEntry};
  std::size_t visited = 0;
  while (!storages.empty()) {
    const EntryIndex storage = storages.back();
    storages.pop_back();
    std::vector<EntryInfo> children;
    const Status listed = file->Children(storage, children);
    // Damage in a storage's part of the directory fails the listing of that storage only.
    if (!listed.ok()) {
      if (!kDocumentedCodes.count(listed.code) || listed.message.empty()) {
        return "listing gave " + std::to_string(listed.code) + " '" + listed.message + "'";
      }
      continue;
    }
    for (const EntryInfo& child : children) {
      if (++visited > bytes.size() / 128) return "more entries than the file can hold";
      if (child.type == EntryType::Storage) {
        storages.push_back(child.index);
        continue;
      }
      std::vector<std::uint8_t> content;
      const Status read = file->ReadStream(child.index, content);
      if (read.ok()) {
        if (content.size() != child.size || content.size() > bytes.size()) {
          return "stream of " + std::to_string(content.size()) + " bytes";
        }
      } else if (!kDocumentedCodes.count(read.code) || read.message.empty()) {
        return "read gave " + std::to_string(read.code) + " '" + read.message + "'";
      }
    }
  }
  return "";
}

TEST(DamageSweepTest, EveryStructureByteChanged) {
  for (const std::uint16_t version : {3, 4}) {
    ImageBuilder builder(version);
    const auto storage = builder.AddStorage(u"Storage");
    const auto big = builder.AddStream(u"Big", Pattern(9000, 1));
    const auto small = builder.AddStream(u"Small", Pattern(200, 2));
    const auto other = builder.AddStream(u"Other", Pattern(70, 3));
    builder.SetChildren(0, {big, storage});
    builder.SetChildren(storage, {other, small});
    const BuiltImage image = builder.Build();
    ASSERT_EQ(CheckOutcome(image.bytes), "");

    // The header, then every sector that is not stream data.
    std::vector<std::pair<std::size_t, std::size_t>> ranges = {{0, 512}};
    for (const auto* list : {&image.fatSectors, &image.directorySectors, &image.miniFatSectors}) {
      for (const std::uint32_t sector : *list) {
        // Version 4 sectors are mostly unused space; their first 512 bytes hold what matters.
        ranges.emplace_back(image.SectorOffset(sector),
                            std::min<std::size_t>(image.sectorSize, 512));
      }
    }
    std::size_t cases = 0;
    for (const auto& [begin, length] : ranges) {
      for (std::size_t at = begin; at < begin + length; ++at) {
        const std::uint8_t original = image.bytes[at];
        for (const std::uint8_t value :
             {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(original ^ 0x01),
              static_cast<std::uint8_t>(original ^ 0x80)}) {
          if (value == original) continue;
          std::vector<std::uint8_t> damaged = image.bytes;
          damaged[at] = value;
          ++cases;
          const std::string broken = CheckOutcome(damaged);
          ASSERT_EQ(broken, "") << "version " << version << ", byte " << at << " = "
                                << static_cast<int>(value);
        }
      }
    }
    EXPECT_GT(cases, 4000u);
  }
}

}  // namespace
}  // namespace trelm::cfb
