// Opening a compound file: the header, the FAT and DIFAT, the directory tree, the mini FAT and
// the mini stream, each checked against the file before anything relies on it; and the chain of
// one stream when it is opened.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cfb/format.h"
#include "platform/cfb/image.h"

namespace trelm::cfb {
namespace {

namespace fmt = format;

Status Fail(HRESULT code, std::string message) {
  return Status{code, std::move(message)};
}

Status Corrupt(std::string message) {
  return Fail(STG_E_DOCFILECORRUPT, std::move(message));
}

Status NotCompound(std::string message) {
  return Fail(STG_E_FILEALREADYEXISTS, std::move(message));
}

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

// "sector 0x00ABCDEF": sector numbers in hexadecimal, as the special values are known.
std::string SectorText(std::uint32_t sector) {
  char text[24];
  std::snprintf(text, sizeof text, "sector 0x%08X", static_cast<unsigned>(sector));
  return text;
}

// Checks that regular sector `sector` may be used for `what` and that `count` of its bytes lie in
// the file. A number outside the FAT, or a special value, is damage; a sector past the end of
// the file means the file was cut short.
Status CheckSector(const Image& image, std::uint32_t sector, std::uint64_t count,
                   const char* what) {
  if (sector > fmt::kMaxRegularSector || sector >= image.fat.size()) {
    return Corrupt(SectorText(sector) + " out of range in " + what);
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
      return Corrupt(SectorText(sector) + " out of range in " + what);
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

// "<field> <value>, expected <what>": the refusal of a header field, with the value found.
std::string FieldValue(const char* field, unsigned value, bool hex, const char* expected) {
  char text[96];
  std::snprintf(text, sizeof text, hex ? "%s 0x%04X, expected %s" : "%s %u, expected %s", field,
                value, expected);
  return text;
}

Status ReadHeader(Image& image) {
  const auto& b = image.bytes;
  if (!CompoundFile::HasSignature(b.data(), b.size())) {
    return NotCompound("no compound file signature");
  }
  // The platform answers "not a compound file" for a header that is cut short or holds an
  // impossible value, whatever the signature says; so do we, with the field in the message.
  if (b.size() < fmt::kHeaderSize) {
    return NotCompound("file ends inside the header, after " + std::to_string(b.size()) + " bytes");
  }
  const std::uint8_t* h = b.data();
  if (const std::uint16_t mark = Le16(h + fmt::kHeaderByteOrder); mark != fmt::kByteOrderMark) {
    return NotCompound(FieldValue("byte order", mark, true, "0xFFFE"));
  }
  image.majorVersion = Le16(h + fmt::kHeaderMajorVersion);
  const std::uint16_t sectorShift = Le16(h + fmt::kHeaderSectorShift);
  if (image.majorVersion == fmt::kMajorVersion3) {
    if (sectorShift != fmt::kSectorShiftVersion3) {
      return NotCompound(FieldValue("sector shift", sectorShift, false, "9 in version 3"));
    }
  } else if (image.majorVersion == fmt::kMajorVersion4) {
    if (sectorShift != fmt::kSectorShiftVersion4) {
      return NotCompound(FieldValue("sector shift", sectorShift, false, "12 in version 4"));
    }
  } else {
    return NotCompound(FieldValue("major version", image.majorVersion, false, "3 or 4"));
  }
  if (const std::uint16_t shift = Le16(h + fmt::kHeaderMiniSectorShift);
      shift != fmt::kMiniSectorShift) {
    return NotCompound(FieldValue("mini sector shift", shift, false, "6"));
  }
  if (const std::uint32_t cutoff = Le32(h + fmt::kHeaderMiniStreamCutoff);
      cutoff != fmt::kMiniStreamCutoff) {
    return NotCompound(FieldValue("mini stream cutoff", cutoff, false, "4096"));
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
  if (fatSectors > fileSectors) {
    return Fail(STG_E_READFAULT, "FAT of " + std::to_string(fatSectors) +
                                     " sectors, more than the file's " +
                                     std::to_string(fileSectors));
  }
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
    if (difatSector > fmt::kMaxRegularSector) {
      return Corrupt("special " + SectorText(difatSector) + " in the DIFAT");
    }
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
      return Corrupt("special " + SectorText(sector) + " in the FAT's sector list");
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
  Status status = WalkWholeChain(image, Le32(image.bytes.data() + fmt::kHeaderFirstDirectorySector),
                                 "the directory", chain);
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
      entry.nameBytes = nameBytes;
      if (nameBytes > fmt::kEntryNameMaxBytes) {
        entry.nameTooLong = true;  // refused by a lookup or listing that meets the entry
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
// A link that leads out of the directory, to an entry that is neither storage nor stream, or to
// an entry reached before is not followed; its fault is kept with it (see LinkFault). The walk
// keeps its own stack, so deep trees cost memory in proportion, never the call stack.
Status CheckTree(Image& image) {
  DirectoryEntry& root = image.entries[0];
  if (root.objectType != fmt::kObjectRoot) {
    return Corrupt("first directory entry of type " + std::to_string(root.objectType) +
                   ", not the root (5)");
  }
  root.inTree = true;
  std::vector<std::uint32_t> pending;
  const auto follow = [&image, &pending](std::uint32_t link, LinkFault& fault) {
    if (link == fmt::kNoStream) return;
    if (link > fmt::kMaxRegularStreamId || link >= image.entries.size()) {
      fault = LinkFault::kOutOfRange;
      return;
    }
    DirectoryEntry& target = image.entries[link];
    if (target.inTree) {
      fault = LinkFault::kReachedTwice;
      return;
    }
    if (target.objectType != fmt::kObjectStorage && target.objectType != fmt::kObjectStream) {
      fault = LinkFault::kNotAnElement;
      return;
    }
    target.inTree = true;
    pending.push_back(link);
  };
  follow(root.child, root.childFault);
  while (!pending.empty()) {
    const std::uint32_t id = pending.back();
    pending.pop_back();
    DirectoryEntry& entry = image.entries[id];
    follow(entry.leftSibling, entry.leftFault);
    follow(entry.rightSibling, entry.rightFault);
    if (entry.objectType == fmt::kObjectStorage) follow(entry.child, entry.childFault);
  }
  return Status::Ok();
}

// The mini FAT and the chain of the mini stream's sectors. Whether the bytes of a small stream
// are in the file is checked when that stream is opened: a last sector cut short after the last
// byte that a stream uses is no damage.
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
    for (std::uint32_t k = 0; k < perSector; ++k)
      image.miniFat[s * perSector + k] = Le32(p + 4 * k);
  }
  const std::uint64_t needed = (root.size + image.sectorSize - 1) >> image.sectorShift;
  return WalkStreamChain(image.fat, root.startSector, needed, "the mini stream",
                         image.miniStreamSectors);
}

std::string EntryText(std::uint32_t id) {
  return "directory entry " + std::to_string(id);
}

}  // namespace

Status LoadImage(Image& image) {
  Status status = ReadHeader(image);
  if (status.ok()) status = ReadFat(image);
  if (status.ok()) status = ReadDirectory(image);
  if (status.ok()) status = CheckTree(image);
  if (!status.ok()) return status;
  // Damage here fails the small streams only, when they are opened.
  image.miniStatus = ReadMiniStream(image);
  if (!image.miniStatus.ok()) {
    image.miniFat.clear();
    image.miniStreamSectors.clear();
  }
  return Status::Ok();
}

Status NameDamage(const Image& image, std::uint32_t id) {
  return Corrupt(EntryText(id) + ": name length " + std::to_string(image.entries[id].nameBytes) +
                 " bytes, more than 64");
}

Status LinkDamage(const Image& image, std::uint32_t id, LinkFault fault, std::uint32_t target) {
  std::string text = EntryText(id) + " links to entry " + std::to_string(target);
  switch (fault) {
    case LinkFault::kNone:
      break;
    case LinkFault::kOutOfRange:
      text += ", beyond the directory's " + std::to_string(image.entries.size()) + " entries";
      break;
    case LinkFault::kNotAnElement:
      text += " of type " + std::to_string(image.entries[target].objectType) +
              ", neither storage nor stream";
      break;
    case LinkFault::kReachedTwice:
      text += ", reached before: a loop or a shared link";
      break;
  }
  return Corrupt(std::move(text));
}

Status StreamChain(const Image& image, const DirectoryEntry& entry,
                   std::vector<std::uint32_t>& out) {
  if (entry.size < fmt::kMiniStreamCutoff) {
    const std::uint64_t miniSize = std::uint64_t{1} << fmt::kMiniSectorShift;
    const std::uint64_t needed = (entry.size + miniSize - 1) >> fmt::kMiniSectorShift;
    out.clear();
    if (needed == 0) return Status::Ok();
    if (!image.miniStatus.ok()) return image.miniStatus;
    Status status =
        WalkStreamChain(image.miniFat, entry.startSector, needed, "a small stream", out);
    if (!status.ok()) return status;
    for (std::uint64_t i = 0; i < out.size(); ++i) {
      const std::uint64_t rest = entry.size - (i << fmt::kMiniSectorShift);
      const std::uint64_t count = std::min(rest, miniSize);
      const std::uint64_t offset = static_cast<std::uint64_t>(out[i]) << fmt::kMiniSectorShift;
      if (offset > image.miniStreamSize || count > image.miniStreamSize - offset) {
        return Corrupt("small stream lies beyond the end of the mini stream");
      }
      // A mini sector never spans two sectors: the sector size is a multiple of 64.
      const std::uint64_t container = offset >> image.sectorShift;
      const std::uint64_t at =
          image.SectorOffset(image.miniStreamSectors[static_cast<std::size_t>(container)]) +
          (offset & (image.sectorSize - 1));
      if (!image.InFile(at, count)) {
        return Fail(STG_E_READFAULT, "file ends before a sector of the mini stream");
      }
    }
    return Status::Ok();
  }
  const std::uint64_t needed = (entry.size + image.sectorSize - 1) >> image.sectorShift;
  Status status = WalkStreamChain(image.fat, entry.startSector, needed, "a stream", out);
  if (!status.ok()) return status;
  for (std::uint64_t i = 0; i < out.size(); ++i) {
    const std::uint64_t rest = entry.size - (i << image.sectorShift);
    status =
        CheckSector(image, out[i], std::min<std::uint64_t>(rest, image.sectorSize), "a stream");
    if (!status.ok()) return status;
  }
  return Status::Ok();
}

}  // namespace trelm::cfb
