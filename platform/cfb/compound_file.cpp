#include "platform/cfb/compound_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "platform/cfb/entry_name.h"
#include "platform/cfb/format.h"
#include "platform/cfb/image.h"
#include "platform/cfb/utf8.h"

namespace trelm::cfb {
namespace {

namespace fmt = format;

Status Fail(HRESULT code, std::string message) { return Status{code, std::move(message)}; }

Status Corrupt(std::string message) { return Fail(STG_E_DOCFILECORRUPT, std::move(message)); }

// Callers check the range first; every multi-byte load goes through these two.
std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Le64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(Le32(p)) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}

GUID ReadGuid(const std::uint8_t* p) {
  GUID g{};
  g.Data1 = Le32(p);
  g.Data2 = Le16(p + 4);
  g.Data3 = Le16(p + 6);
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}

bool IsZeroGuid(const GUID& g) {
  static const GUID zero{};
  return std::memcmp(&g, &zero, sizeof(GUID)) == 0;
}

// Checks that regular sector `sector` may be used for `what` and that `count` of its bytes lie in
// the file. A number outside the FAT, or a special value, is damage; a sector past the end of
// the file means the file was cut short.
Status CheckSector(const Image& image, std::uint32_t sector, std::uint64_t count,
                   const char* what) {
  if (sector > fmt::kMaxRegularSector || sector >= image.fat.size()) {
    return Corrupt(std::string("sector number out of range in ") + what);
  }
  if (!image.InFile(image.SectorOffset(sector), count)) {
    return Fail(STG_E_READFAULT, std::string("file ends before a sector of ") + what);
  }
  return Status::Ok();
}

// Follows a FAT chain from `start` to ENDOFCHAIN, for the structures that have no size of their
// own (directory, mini FAT). Every sector must lie wholly in the file.
Status WalkWholeChain(const Image& image, std::uint32_t start, const char* what,
                      std::vector<std::uint32_t>& out) {
  out.clear();
  std::vector<bool> seen(image.fat.size(), false);
  std::uint32_t sector = start;
  while (sector != fmt::kEndOfChain) {
    Status status = CheckSector(image, sector, image.sectorSize, what);
    if (!status.ok()) return status;
    if (seen[sector]) return Corrupt(std::string("sector chain of ") + what + " loops");
    seen[sector] = true;
    out.push_back(sector);
    sector = image.fat[sector];
  }
  return Status::Ok();
}

// The first `needed` sectors of a stream's chain. `table` is the FAT or the mini FAT. Cycles are
// found by sorting a copy, which keeps the cost proportional to the stream's size.
Status WalkStreamChain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                       std::uint64_t needed, const char* what, std::vector<std::uint32_t>& out) {
  out.clear();
  if (needed > table.size()) return Corrupt(std::string(what) + " is larger than the file");
  out.reserve(static_cast<std::size_t>(needed));
  std::uint32_t sector = start;
  for (std::uint64_t i = 0; i < needed; ++i) {
    if (sector == fmt::kEndOfChain) {
      return Corrupt(std::string("sector chain of ") + what + " ends before its size");
    }
    if (sector > fmt::kMaxRegularSector || sector >= table.size()) {
      return Corrupt(std::string("sector number out of range in ") + what);
    }
    out.push_back(sector);
    sector = table[sector];
  }
  std::vector<std::uint32_t> sorted = out;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    return Corrupt(std::string("sector chain of ") + what + " loops");
  }
  return Status::Ok();
}

Status ReadHeader(Image& image) {
  const auto& b = image.bytes;
  if (!CompoundFile::HasSignature(b.data(), b.size())) {
    return Fail(STG_E_FILEALREADYEXISTS, "not a compound file");
  }
  if (b.size() < fmt::kHeaderSize) return Fail(STG_E_READFAULT, "file ends inside the header");
  const std::uint8_t* h = b.data();
  if (Le16(h + fmt::kHeaderByteOrder) != fmt::kByteOrderMark) {
    return Fail(STG_E_INVALIDHEADER, "byte order mark is not 0xFFFE");
  }
  image.majorVersion = Le16(h + fmt::kHeaderMajorVersion);
  const std::uint16_t sectorShift = Le16(h + fmt::kHeaderSectorShift);
  if (image.majorVersion == fmt::kMajorVersion3) {
    if (sectorShift != fmt::kSectorShiftVersion3) {
      return Fail(STG_E_INVALIDHEADER, "sector shift of a version 3 file is not 9");
    }
  } else if (image.majorVersion == fmt::kMajorVersion4) {
    if (sectorShift != fmt::kSectorShiftVersion4) {
      return Fail(STG_E_INVALIDHEADER, "sector shift of a version 4 file is not 12");
    }
  } else {
    return Fail(STG_E_INVALIDHEADER, "major version is neither 3 nor 4");
  }
  if (Le16(h + fmt::kHeaderMiniSectorShift) != fmt::kMiniSectorShift) {
    return Fail(STG_E_INVALIDHEADER, "mini sector shift is not 6");
  }
  if (Le32(h + fmt::kHeaderMiniStreamCutoff) != fmt::kMiniStreamCutoff) {
    return Fail(STG_E_INVALIDHEADER, "mini stream cutoff is not 4096");
  }
  image.sectorShift = sectorShift;
  image.sectorSize = 1u << sectorShift;
  return Status::Ok();
}

// The FAT: its sector numbers come from the header's 109 DIFAT entries, then from the DIFAT
// sector chain, whose last entry in each sector names the next DIFAT sector.
Status ReadFat(Image& image) {
  const std::uint8_t* h = image.bytes.data();
  const std::uint64_t fileSectors =
      image.bytes.size() > image.sectorSize
          ? (image.bytes.size() - image.sectorSize + image.sectorSize - 1) >> image.sectorShift
          : 0;
  const std::uint32_t fatSectors = Le32(h + fmt::kHeaderFatSectors);
  if (fatSectors > fileSectors) return Fail(STG_E_READFAULT, "file ends before its FAT");
  const std::uint32_t entriesPerSector = image.sectorSize / 4;

  std::vector<std::uint32_t> fatSectorList;
  fatSectorList.reserve(fatSectors);
  for (std::uint32_t i = 0; i < fmt::kHeaderDifatEntries && fatSectorList.size() < fatSectors;
       ++i) {
    fatSectorList.push_back(Le32(h + fmt::kHeaderDifat + 4 * i));
  }
  std::vector<bool> seenDifat(static_cast<std::size_t>(fileSectors), false);
  std::uint32_t difatSector = Le32(h + fmt::kHeaderFirstDifatSector);
  while (fatSectorList.size() < fatSectors) {
    if (difatSector == fmt::kEndOfChain || difatSector == fmt::kFreeSector) {
      return Corrupt("DIFAT ends before the FAT's sectors are listed");
    }
    if (difatSector > fmt::kMaxRegularSector) return Corrupt("special sector number in the DIFAT");
    if (difatSector >= fileSectors ||
        !image.InFile(image.SectorOffset(difatSector), image.sectorSize)) {
      return Fail(STG_E_READFAULT, "file ends before a sector of the DIFAT");
    }
    if (seenDifat[difatSector]) return Corrupt("sector chain of the DIFAT loops");
    seenDifat[difatSector] = true;
    const std::uint8_t* p = image.bytes.data() + image.SectorOffset(difatSector);
    for (std::uint32_t i = 0; i + 1 < entriesPerSector && fatSectorList.size() < fatSectors; ++i) {
      fatSectorList.push_back(Le32(p + 4 * i));
    }
    difatSector = Le32(p + 4 * (entriesPerSector - 1));
  }

  image.fat.resize(static_cast<std::size_t>(fatSectors) * entriesPerSector);
  for (std::uint32_t i = 0; i < fatSectors; ++i) {
    const std::uint32_t sector = fatSectorList[i];
    if (sector > fmt::kMaxRegularSector) {
      return Corrupt("special sector number in the FAT's sector list");
    }
    if (sector >= fileSectors || !image.InFile(image.SectorOffset(sector), image.sectorSize)) {
      return Fail(STG_E_READFAULT, "file ends before a sector of the FAT");
    }
    const std::uint8_t* p = image.bytes.data() + image.SectorOffset(sector);
    for (std::uint32_t k = 0; k < entriesPerSector; ++k) {
      image.fat[static_cast<std::size_t>(i) * entriesPerSector + k] = Le32(p + 4 * k);
    }
  }
  return Status::Ok();
}

Status ReadDirectory(Image& image) {
  std::vector<std::uint32_t> chain;
  Status status = WalkWholeChain(
      image, Le32(image.bytes.data() + fmt::kHeaderFirstDirectorySector), "the directory", chain);
  if (!status.ok()) return status;
  if (chain.empty()) return Corrupt("directory is empty");
  const std::uint32_t perSector = image.sectorSize / fmt::kEntrySize;
  image.entries.resize(chain.size() * perSector);
  for (std::size_t s = 0; s < chain.size(); ++s) {
    const std::uint8_t* sectorBytes = image.bytes.data() + image.SectorOffset(chain[s]);
    for (std::uint32_t k = 0; k < perSector; ++k) {
      const std::uint8_t* e = sectorBytes + k * fmt::kEntrySize;
      DirectoryEntry& entry = image.entries[s * perSector + k];
      entry.objectType = e[fmt::kEntryObjectType];
      entry.leftSibling = Le32(e + fmt::kEntryLeftSibling);
      entry.rightSibling = Le32(e + fmt::kEntryRightSibling);
      entry.child = Le32(e + fmt::kEntryChild);
      entry.clsid = ReadGuid(e + fmt::kEntryClsid);
      entry.startSector = Le32(e + fmt::kEntryStartSector);
      entry.size = Le64(e + fmt::kEntryStreamSize);
      // Older writers left the high half of the size uninitialised in version 3 files, whose
      // streams are below 4 GB by construction: only the low half counts there.
      if (image.majorVersion == fmt::kMajorVersion3) entry.size &= 0xFFFFFFFFu;
      const std::uint16_t nameBytes = Le16(e + fmt::kEntryNameLength);
      if (nameBytes > fmt::kEntryNameMaxBytes) {
        entry.objectType = 0xFF;  // unusable; rejected below if the tree reaches it
        continue;
      }
      // The length counts the terminating zero; a name ends at its first zero in any case.
      const std::uint32_t units = nameBytes >= 2 ? nameBytes / 2u - 1u : 0u;
      for (std::uint32_t u = 0; u < units; ++u) {
        const char16_t unit = static_cast<char16_t>(Le16(e + fmt::kEntryName + 2 * u));
        if (unit == 0) break;
        entry.name.push_back(unit);
      }
    }
  }
  return Status::Ok();
}

// Walks the whole tree from the root: every storage's child tree, every sibling link. Each entry
// may be reached once only, which rules out loops and bounds the walk by the directory's size.
// The walk keeps its own stack, so deep trees cost memory in proportion, never the call stack.
Status CheckTree(Image& image) {
  DirectoryEntry& root = image.entries[0];
  if (root.objectType != fmt::kObjectRoot) return Corrupt("first directory entry is not the root");
  root.inTree = true;
  std::vector<std::uint32_t> pending;
  if (root.child != fmt::kNoStream) pending.push_back(root.child);
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    if (id > fmt::kMaxRegularStreamId || id >= image.entries.size()) {
      return Corrupt("directory link out of range");
    }
    DirectoryEntry& entry = image.entries[id];
    if (entry.inTree) return Corrupt("directory entries form a loop");
    entry.inTree = true;
    if (entry.objectType == 0xFF) return Corrupt("directory entry name longer than 31 units");
    if (entry.objectType != fmt::kObjectStorage && entry.objectType != fmt::kObjectStream) {
      return Corrupt("directory links to an entry that is neither storage nor stream");
    }
    if (entry.leftSibling != fmt::kNoStream) pending.push_back(entry.leftSibling);
    if (entry.rightSibling != fmt::kNoStream) pending.push_back(entry.rightSibling);
    if (entry.objectType == fmt::kObjectStorage && entry.child != fmt::kNoStream) {
      pending.push_back(entry.child);
    }
  }
  return Status::Ok();
}

Status ReadMiniStream(Image& image) {
  const DirectoryEntry& root = image.entries[0];
  image.miniStreamSize = root.size;
  if (root.size == 0) return Status::Ok();
  std::vector<std::uint32_t> miniFatChain;
  Status status = WalkWholeChain(image, Le32(image.bytes.data() + fmt::kHeaderFirstMiniFatSector),
                                 "the mini FAT", miniFatChain);
  if (!status.ok()) return status;
  const std::uint32_t perSector = image.sectorSize / 4;
  image.miniFat.resize(miniFatChain.size() * perSector);
  for (std::size_t s = 0; s < miniFatChain.size(); ++s) {
    const std::uint8_t* p = image.bytes.data() + image.SectorOffset(miniFatChain[s]);
    for (std::uint32_t k = 0; k < perSector; ++k) image.miniFat[s * perSector + k] = Le32(p + 4 * k);
  }
  const std::uint64_t needed = (root.size + image.sectorSize - 1) >> image.sectorShift;
  status = WalkStreamChain(image.fat, root.startSector, needed, "the mini stream",
                           image.miniStreamSectors);
  if (!status.ok()) return status;
  for (std::size_t i = 0; i < image.miniStreamSectors.size(); ++i) {
    const std::uint64_t rest = root.size - (static_cast<std::uint64_t>(i) << image.sectorShift);
    status = CheckSector(image, image.miniStreamSectors[i], std::min<std::uint64_t>(rest, image.sectorSize),
                         "the mini stream");
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

EntryInfo MakeInfo(const Image& image, std::uint32_t id) {
  const DirectoryEntry& entry = image.entries[id];
  EntryInfo info;
  info.index = EntryIndex{id};
  info.name = entry.name;
  info.type = entry.objectType == fmt::kObjectStream ? EntryType::Stream : EntryType::Storage;
  info.size = entry.objectType == fmt::kObjectStream ? entry.size : 0;
  if (!IsZeroGuid(entry.clsid)) info.clsid = entry.clsid;
  return info;
}

bool IsStorageEntry(const Image& image, EntryIndex index) {
  const auto id = static_cast<std::uint32_t>(index);
  if (id >= image.entries.size() || !image.entries[id].inTree) return false;
  const std::uint8_t type = image.entries[id].objectType;
  return type == fmt::kObjectStorage || type == fmt::kObjectRoot;
}

Status ReadWholeFile(const std::string& utf8Path, std::vector<std::uint8_t>& out) {
  auto u8 = std::u8string(utf8Path.begin(), utf8Path.end());
  std::error_code error;
  const std::filesystem::path path(u8);
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return Fail(STG_E_FILENOTFOUND, "file not found");
  }
  if (error) return Fail(STG_E_ACCESSDENIED, "cannot access the file");
  if (status.type() == std::filesystem::file_type::directory) {
    return Fail(STG_E_ACCESSDENIED, "path names a directory");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) return Fail(STG_E_ACCESSDENIED, "cannot open the file");
  // Read in pieces rather than by the size the file system reports, which may change under us.
  out.clear();
  char chunk[65536];
  while (file) {
    file.read(chunk, sizeof chunk);
    out.insert(out.end(), chunk, chunk + file.gcount());
  }
  if (file.bad()) return Fail(STG_E_READFAULT, "reading the file failed");
  return Status::Ok();
}

}  // namespace

CompoundFile::CompoundFile(std::shared_ptr<const Image> image) : m_image(std::move(image)) {}
CompoundFile::~CompoundFile() = default;

bool CompoundFile::HasSignature(const std::uint8_t* bytes, std::size_t size) {
  return size >= sizeof fmt::kSignature &&
         std::memcmp(bytes, fmt::kSignature, sizeof fmt::kSignature) == 0;
}

Status CompoundFile::Open(std::vector<std::uint8_t> bytes, std::unique_ptr<CompoundFile>& out) {
  try {
    auto image = std::make_shared<Image>();
    image->bytes = std::move(bytes);
    Status status = ReadHeader(*image);
    if (status.ok()) status = ReadFat(*image);
    if (status.ok()) status = ReadDirectory(*image);
    if (status.ok()) status = CheckTree(*image);
    if (status.ok()) status = ReadMiniStream(*image);
    if (!status.ok()) return status;
    out.reset(new CompoundFile(std::move(image)));
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "out of memory");
  }
}

Status CompoundFile::OpenFile(const std::string& utf8Path, std::unique_ptr<CompoundFile>& out) {
  try {
    std::vector<std::uint8_t> bytes;
    Status status = ReadWholeFile(utf8Path, bytes);
    if (!status.ok()) return status;
    return Open(std::move(bytes), out);
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "out of memory");
  }
}

HRESULT CompoundFile::ProbeFile(const std::string& utf8Path) {
  auto u8 = std::u8string(utf8Path.begin(), utf8Path.end());
  std::error_code error;
  const std::filesystem::path path(u8);
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) return STG_E_FILENOTFOUND;
  if (error || status.type() == std::filesystem::file_type::directory) return STG_E_ACCESSDENIED;
  std::ifstream file(path, std::ios::binary);
  if (!file) return STG_E_ACCESSDENIED;
  std::uint8_t head[sizeof fmt::kSignature] = {};
  file.read(reinterpret_cast<char*>(head), sizeof head);
  return HasSignature(head, static_cast<std::size_t>(file.gcount())) ? S_OK : S_FALSE;
}

std::uint16_t CompoundFile::majorVersion() const { return m_image->majorVersion; }
std::uint32_t CompoundFile::sectorSize() const { return m_image->sectorSize; }

EntryInfo CompoundFile::Root() const { return MakeInfo(*m_image, 0); }

EntryInfo CompoundFile::Info(EntryIndex entry) const {
  const auto id = static_cast<std::uint32_t>(entry);
  if (id >= m_image->entries.size() || !m_image->entries[id].inTree) return {};
  return MakeInfo(*m_image, id);
}

Status CompoundFile::Children(EntryIndex storage, std::vector<EntryInfo>& out) const {
  out.clear();
  if (!IsStorageEntry(*m_image, storage)) return Fail(E_INVALIDARG, "not a storage");
  try {
    // In-order walk of the sibling tree: left subtree, node, right subtree.
    std::vector<std::uint32_t> stack;
    std::uint32_t id = m_image->entries[static_cast<std::uint32_t>(storage)].child;
    while (id != fmt::kNoStream || !stack.empty()) {
      while (id != fmt::kNoStream) {
        stack.push_back(id);
        id = m_image->entries[id].leftSibling;
      }
      id = stack.back();
      stack.pop_back();
      out.push_back(MakeInfo(*m_image, id));
      id = m_image->entries[id].rightSibling;
    }
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "out of memory");
  }
}

Status CompoundFile::Find(EntryIndex storage, std::u16string_view name, EntryInfo& out) const {
  if (!IsStorageEntry(*m_image, storage)) return Fail(E_INVALIDARG, "not a storage");
  // The siblings form a search tree under the name order; the tree check at open guarantees that
  // this descent ends.
  std::uint32_t id = m_image->entries[static_cast<std::uint32_t>(storage)].child;
  while (id != fmt::kNoStream) {
    const DirectoryEntry& entry = m_image->entries[id];
    const int order = CompareEntryNames(name, entry.name);
    if (order == 0) {
      try {
        out = MakeInfo(*m_image, id);
      } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, "out of memory");
      }
      return Status::Ok();
    }
    id = order < 0 ? entry.leftSibling : entry.rightSibling;
  }
  return Fail(STG_E_FILENOTFOUND, "no element of that name");
}

Status CompoundFile::FindPath(std::u16string_view path, EntryInfo& out) const {
  EntryIndex current = kRootEntry;
  EntryInfo info;
  try {
    info = Root();
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "out of memory");
  }
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const std::size_t slash = std::min(path.find(u'/', pos), path.size());
    const std::u16string_view element = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (element.empty()) continue;  // leading, trailing or doubled slashes
    if (info.type != EntryType::Storage) return Fail(STG_E_FILENOTFOUND, "path passes a stream");
    Status status = Find(current, element, info);
    if (!status.ok()) return status;
    current = info.index;
  }
  out = std::move(info);
  return Status::Ok();
}

Status CompoundFile::FindPath(std::string_view utf8Path, EntryInfo& out) const {
  try {
    const std::optional<std::u16string> path = Utf8ToUtf16(utf8Path);
    if (!path) return Fail(E_INVALIDARG, "path is not UTF-8");
    return FindPath(std::u16string_view(*path), out);
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "out of memory");
  }
}

Status CompoundFile::OpenStream(EntryIndex stream, std::unique_ptr<StreamReader>& out) const {
  const Image& image = *m_image;
  const auto id = static_cast<std::uint32_t>(stream);
  if (id >= image.entries.size() || !image.entries[id].inTree ||
      image.entries[id].objectType != fmt::kObjectStream) {
    return Fail(E_INVALIDARG, "not a stream");
  }
  const DirectoryEntry& entry = image.entries[id];
  try {
    std::vector<std::uint32_t> sectors;
    const bool mini = entry.size < fmt::kMiniStreamCutoff;
    if (mini) {
      const std::uint64_t miniSize = std::uint64_t{1} << fmt::kMiniSectorShift;
      const std::uint64_t needed = (entry.size + miniSize - 1) >> fmt::kMiniSectorShift;
      Status status =
          WalkStreamChain(image.miniFat, entry.startSector, needed, "a small stream", sectors);
      if (!status.ok()) return status;
      for (std::uint64_t i = 0; i < sectors.size(); ++i) {
        const std::uint64_t rest = entry.size - (i << fmt::kMiniSectorShift);
        const std::uint64_t offset = static_cast<std::uint64_t>(sectors[i])
                                     << fmt::kMiniSectorShift;
        if (offset > image.miniStreamSize ||
            std::min(rest, miniSize) > image.miniStreamSize - offset) {
          return Corrupt("small stream lies beyond the end of the mini stream");
        }
      }
    } else {
      const std::uint64_t needed = (entry.size + image.sectorSize - 1) >> image.sectorShift;
      Status status = WalkStreamChain(image.fat, entry.startSector, needed, "a stream", sectors);
      if (!status.ok()) return status;
      for (std::uint64_t i = 0; i < sectors.size(); ++i) {
        const std::uint64_t rest = entry.size - (i << image.sectorShift);
        status = CheckSector(image, sectors[i], std::min<std::uint64_t>(rest, image.sectorSize),
                             "a stream");
        if (!status.ok()) return status;
      }
    }
    out = std::make_unique<StreamReader>(m_image, entry.size, mini, std::move(sectors));
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "out of memory");
  }
}

Status CompoundFile::ReadStream(EntryIndex stream, std::vector<std::uint8_t>& out) const {
  std::unique_ptr<StreamReader> reader;
  Status status = OpenStream(stream, reader);
  if (!status.ok()) return status;
  try {
    // The chain check in OpenStream has bounded the size by the file's.
    out.resize(static_cast<std::size_t>(reader->size()));
    std::size_t delivered = 0;
    status = reader->Read(out.data(), out.size(), &delivered);
    if (status.ok() && delivered != out.size()) {
      return Fail(STG_E_READFAULT, "stream delivered fewer bytes than its size");
    }
    return status;
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "out of memory");
  }
}

Status CompoundFile::ReadStream(std::string_view utf8Path, std::vector<std::uint8_t>& out) const {
  EntryInfo info;
  Status status = FindPath(utf8Path, info);
  if (!status.ok()) return status;
  if (info.type != EntryType::Stream) return Fail(STG_E_FILENOTFOUND, "path names a storage");
  return ReadStream(info.index, out);
}

}  // namespace trelm::cfb
