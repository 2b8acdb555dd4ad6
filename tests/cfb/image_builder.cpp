/*
 * Builds a compound file image in memory from a flat list of directory entries. Entries are added
 * and linked first; Build then counts sectors, sizes the FAT, hands out sector numbers, copies
 * stream data and writes the header, tables and directory. The Put and Set helpers locate fields
 * through the sector lists that Build fills, so Build uses them itself and a test can use them
 * afterwards on the same image. An entry's position in the list is its id in links and in chains.
 */
#include "tests/cfb/image_builder.h"

#include <algorithm>
#include <cstring>

#include "platform/cfb/format.h"

namespace trelm::cfb::testing {

namespace fmt = format;

namespace {

// Rounds up to whole units: 3000 bytes take 47 mini sectors of 64, and 0 takes none. The 64-bit
// parameters keep the products passed in from wrapping.
std::uint32_t Ceil(std::uint64_t value, std::uint64_t unit) {
  return static_cast<std::uint32_t>((value + unit - 1) / unit);
}

}  // namespace

// Equal seeds give equal prefixes whatever the size, so streams that must be told apart need
// different seeds.
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i + seed) % 251);
  return bytes;
}

// With 512-byte sectors holding four entries, entry 5 is the second slot of the second directory
// sector. An entry beyond the directory throws from at().
std::size_t BuiltImage::EntryOffset(std::uint32_t entry) const {
  const std::uint32_t perSector = sectorSize / fmt::kEntrySize;
  return SectorOffset(directorySectors.at(entry / perSector)) +
         (entry % perSector) * fmt::kEntrySize;
}

// Little-endian, as are the wider forms built on it. The at() calls throw if the offset lies past
// the end, for instance after a test has shortened the image.
void BuiltImage::Put16(std::size_t offset, std::uint16_t value) {
  bytes.at(offset) = static_cast<std::uint8_t>(value);
  bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void BuiltImage::Put32(std::size_t offset, std::uint32_t value) {
  Put16(offset, static_cast<std::uint16_t>(value));
  Put16(offset + 2, static_cast<std::uint16_t>(value >> 16));
}

void BuiltImage::Put64(std::size_t offset, std::uint64_t value) {
  Put32(offset, static_cast<std::uint32_t>(value));
  Put32(offset + 4, static_cast<std::uint32_t>(value >> 32));
}

// Goes through fatSectors because the FAT's place is known only from there: with 512-byte sectors,
// index 130 is slot 2 of the second FAT sector.
void BuiltImage::SetFat(std::uint32_t index, std::uint32_t value) {
  const std::uint32_t perSector = sectorSize / 4;
  Put32(SectorOffset(fatSectors.at(index / perSector)) + 4 * (index % perSector), value);
}

// The index is a mini sector number, not a file sector. Slots exist up to the end of the last mini
// FAT sector, even past the mini stream; an image without small streams has none, and at() throws.
void BuiltImage::SetMiniFat(std::uint32_t index, std::uint32_t value) {
  const std::uint32_t perSector = sectorSize / 4;
  Put32(SectorOffset(miniFatSectors.at(index / perSector)) + 4 * (index % perSector), value);
}

// The root must be entry 0: Build stores the mini stream's chain there, and the first directory
// entry has to be the root.
ImageBuilder::ImageBuilder(std::uint16_t majorVersion) : m_version(majorVersion) {
  TestEntry root;
  root.name = u"Root Entry";
  root.type = fmt::kObjectRoot;
  m_entries.push_back(root);
}

// The new entry is unreachable until SetChildren or a direct link points to it. Adding may
// reallocate the list, so a reference obtained from entry() must not be kept across it.
std::uint32_t ImageBuilder::AddStorage(std::u16string name) {
  TestEntry e;
  e.name = std::move(name);
  e.type = fmt::kObjectStorage;
  m_entries.push_back(std::move(e));
  return static_cast<std::uint32_t>(m_entries.size() - 1);
}

std::uint32_t ImageBuilder::AddStream(std::u16string name, std::vector<std::uint8_t> data) {
  TestEntry e;
  e.name = std::move(name);
  e.type = fmt::kObjectStream;
  e.data = std::move(data);
  m_entries.push_back(std::move(e));
  return static_cast<std::uint32_t>(m_entries.size() - 1);
}

// Overwrites the sibling links of the children and the parent's child link. The order is taken as
// given, not checked. For {1, 2} the middle is index 1, so entry 2 becomes the child and entry 1
// its left sibling.
void ImageBuilder::SetChildren(std::uint32_t parent, const std::vector<std::uint32_t>& children) {
  // Root of [lo, hi) is its middle element; returns kNoLink for an empty range.
  auto link = [&](auto& self, std::size_t lo, std::size_t hi) -> std::uint32_t {
    if (lo >= hi) return kNoLink;
    const std::size_t mid = lo + (hi - lo) / 2;
    TestEntry& node = m_entries.at(children[mid]);
    node.left = self(self, lo, mid);
    node.right = self(self, mid + 1, hi);
    return children[mid];
  };
  m_entries.at(parent).child = link(link, 0, children.size());
}

// Sector numbers are given out in the order FAT, DIFAT, directory, mini FAT, mini stream, then
// regular streams by entry id. The last regular stream therefore ends the file, or the mini stream
// if there is none; tests that cut the file's tail depend on this.
BuiltImage ImageBuilder::Build() const {
  BuiltImage out;
  const std::uint32_t S = m_version == 4 ? 4096 : 512;
  const std::uint32_t perFat = S / 4;
  out.sectorSize = S;

  // Count the sectors of each part.
  std::uint32_t miniSectors = 0;
  std::uint32_t regularData = 0;
  for (const TestEntry& e : m_entries) {
    if (e.type != fmt::kObjectStream) continue;
    // The comparison is strict: 4095 bytes go to the mini stream, 4096 get regular sectors. The
    // same test must be used when the data is placed below, or the counts no longer match.
    if (e.data.size() < fmt::kMiniStreamCutoff) {
      miniSectors += Ceil(e.data.size(), 64);
    } else {
      regularData += Ceil(e.data.size(), S);
    }
  }
  const std::uint32_t dirCount = Ceil(m_entries.size() * fmt::kEntrySize, S);
  const std::uint32_t miniFatCount = Ceil(std::uint64_t{miniSectors} * 4, S);
  const std::uint32_t miniStreamCount = Ceil(std::uint64_t{miniSectors} * 64, S);
  const std::uint32_t data = dirCount + miniFatCount + miniStreamCount + regularData;
  std::uint32_t fatCount = std::max<std::uint32_t>(m_minimumFatSectors, 1);
  std::uint32_t difatCount = 0;
  // The FAT must also cover its own sectors and the DIFAT's, so the counts are repeated until they
  // settle. With 128 entries per sector, 127 other sectors fit beside one FAT sector, but 128 need
  // a second. The count never shrinks, which lets the loop end.
  for (;;) {
    const std::uint32_t needed =
        std::max(m_minimumFatSectors, Ceil(data + fatCount + difatCount, perFat));
    // The header lists the first 109 FAT sectors. Each DIFAT sector lists perFat - 1 more, its
    // last slot being the link onward: 246 FAT sectors of 512 bytes leave 137, hence two DIFAT
    // sectors.
    const std::uint32_t difat = needed > 109 ? Ceil(needed - 109, perFat - 1) : 0;
    if (needed == fatCount && difat == difatCount) break;
    fatCount = std::max(needed, fatCount);
    difatCount = difat;
  }
  const std::uint32_t total = fatCount + difatCount + data;
  // The extra sector is the header's, which has no sector number. Zero filling also supplies the
  // padding after stream data, the name terminators and the type of unused entries.
  out.bytes.assign((static_cast<std::size_t>(total) + 1) * S, 0);
  std::vector<std::uint32_t> fat(static_cast<std::size_t>(fatCount) * perFat, fmt::kFreeSector);

  std::uint32_t next = 0;
  auto take = [&](std::uint32_t count, std::vector<std::uint32_t>& list) {
    for (std::uint32_t i = 0; i < count; ++i) list.push_back(next++);
  };
  // Links the sectors in list order and ends the chain; an empty list changes nothing.
  auto chain = [&](const std::vector<std::uint32_t>& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      fat[list[i]] = i + 1 < list.size() ? list[i + 1] : fmt::kEndOfChain;
    }
  };
  take(fatCount, out.fatSectors);
  // FAT and DIFAT sectors are marked by kind rather than chained, since the header and the DIFAT
  // list them.
  for (std::uint32_t s : out.fatSectors) fat[s] = fmt::kFatSector;
  take(difatCount, out.difatSectors);
  for (std::uint32_t s : out.difatSectors) fat[s] = fmt::kDifatSector;
  take(dirCount, out.directorySectors);
  chain(out.directorySectors);
  take(miniFatCount, out.miniFatSectors);
  chain(out.miniFatSectors);
  std::vector<std::uint32_t> miniStream;
  take(miniStreamCount, miniStream);
  chain(miniStream);

  // Stream contents: small ones into the mini stream, the others into their own chains.
  std::vector<std::uint8_t> miniBytes(static_cast<std::size_t>(miniSectors) * 64, 0);
  std::vector<std::uint32_t> miniFat(static_cast<std::size_t>(miniFatCount) * perFat,
                                     fmt::kFreeSector);
  std::uint32_t nextMini = 0;
  out.chains.resize(m_entries.size());
  for (std::size_t id = 0; id < m_entries.size(); ++id) {
    const TestEntry& e = m_entries[id];
    if (e.type != fmt::kObjectStream) continue;
    std::vector<std::uint32_t>& list = out.chains[id];
    if (e.data.size() < fmt::kMiniStreamCutoff) {
      // These are mini sector numbers, so such a chain is altered with SetMiniFat, and a regular
      // one with SetFat.
      for (std::uint32_t i = 0; i < Ceil(e.data.size(), 64); ++i) list.push_back(nextMini++);
      for (std::size_t i = 0; i < list.size(); ++i) {
        miniFat[list[i]] = i + 1 < list.size() ? list[i + 1] : fmt::kEndOfChain;
      }
      // One copy is enough because the mini sectors just taken are consecutive. An empty stream
      // has no list[0], hence the test.
      if (!e.data.empty()) std::memcpy(&miniBytes[list[0] * 64u], e.data.data(), e.data.size());
    } else {
      take(Ceil(e.data.size(), S), list);
      chain(list);
      for (std::size_t i = 0; i < list.size(); ++i) {
        // The last sector may be partly used: 5000 bytes fill nine sectors of 512 and 392 bytes of
        // a tenth.
        const std::size_t n = std::min<std::size_t>(S, e.data.size() - i * S);
        std::memcpy(&out.bytes[out.SectorOffset(list[i])], &e.data[i * S], n);
      }
    }
  }
  for (std::size_t i = 0; i < miniStream.size(); ++i) {
    const std::size_t n = std::min<std::size_t>(S, miniBytes.size() - i * S);
    std::memcpy(&out.bytes[out.SectorOffset(miniStream[i])], &miniBytes[i * S], n);
  }
  // The root's chain holds regular sectors, unlike those of the small streams stored inside it.
  out.chains[0] = miniStream;

  // Header.
  std::memcpy(out.bytes.data(), fmt::kSignature, sizeof fmt::kSignature);
  out.Put16(fmt::kHeaderMinorVersion, 0x3E);
  out.Put16(fmt::kHeaderMajorVersion, m_version);
  out.Put16(fmt::kHeaderByteOrder, fmt::kByteOrderMark);
  // The shift must agree with S: 1 << 12 is 4096 and 1 << 9 is 512.
  out.Put16(fmt::kHeaderSectorShift, m_version == 4 ? 12 : 9);
  out.Put16(fmt::kHeaderMiniSectorShift, 6);
  // Version 3 files leave this count at zero; their directory is found by its chain alone.
  out.Put32(fmt::kHeaderDirectorySectors, m_version == 4 ? dirCount : 0);
  out.Put32(fmt::kHeaderFatSectors, fatCount);
  out.Put32(fmt::kHeaderFirstDirectorySector, out.directorySectors[0]);
  out.Put32(fmt::kHeaderMiniStreamCutoff, fmt::kMiniStreamCutoff);
  out.Put32(fmt::kHeaderFirstMiniFatSector,
            miniFatCount ? out.miniFatSectors[0] : fmt::kEndOfChain);
  out.Put32(fmt::kHeaderMiniFatSectors, miniFatCount);
  out.Put32(fmt::kHeaderFirstDifatSector, difatCount ? out.difatSectors[0] : fmt::kEndOfChain);
  out.Put32(fmt::kHeaderDifatSectors, difatCount);
  for (std::uint32_t i = 0; i < fmt::kHeaderDifatEntries; ++i) {
    out.Put32(fmt::kHeaderDifat + 4 * i, i < fatCount ? out.fatSectors[i] : fmt::kFreeSector);
  }
  for (std::uint32_t d = 0; d < difatCount; ++d) {
    const std::size_t base = out.SectorOffset(out.difatSectors[d]);
    for (std::uint32_t k = 0; k + 1 < perFat; ++k) {
      // Continues where the previous DIFAT sector stopped: with 128 slots per sector, the second
      // one starts at FAT sector 109 + 127 = 236.
      const std::size_t i = 109 + static_cast<std::size_t>(d) * (perFat - 1) + k;
      out.Put32(base + 4 * k, i < fatCount ? out.fatSectors[i] : fmt::kFreeSector);
    }
    out.Put32(base + 4 * (perFat - 1),
              d + 1 < difatCount ? out.difatSectors[d + 1] : fmt::kEndOfChain);
  }
  // The tables are written last, once every chain is complete.
  for (std::size_t i = 0; i < fat.size(); ++i) out.SetFat(static_cast<std::uint32_t>(i), fat[i]);
  for (std::size_t i = 0; i < miniFat.size(); ++i) {
    out.SetMiniFat(static_cast<std::uint32_t>(i), miniFat[i]);
  }

  // Directory; the unused entries of the last sector are empty with no links.
  const std::uint32_t perDir = S / fmt::kEntrySize;
  for (std::uint32_t id = 0; id < dirCount * perDir; ++id) {
    const std::size_t base = out.EntryOffset(id);
    out.Put32(base + fmt::kEntryLeftSibling, kNoLink);
    out.Put32(base + fmt::kEntryRightSibling, kNoLink);
    out.Put32(base + fmt::kEntryChild, kNoLink);
    if (id >= m_entries.size()) continue;
    const TestEntry& e = m_entries[id];
    // A name field holds 31 units and a terminator, so longer names are cut.
    for (std::size_t u = 0; u < e.name.size() && u < 31; ++u) {
      out.Put16(base + fmt::kEntryName + 2 * u, e.name[u]);
    }
    // The length is in bytes and includes the terminator: "Root Entry" gives (10 + 1) * 2 = 22.
    out.Put16(base + fmt::kEntryNameLength,
              static_cast<std::uint16_t>((std::min<std::size_t>(e.name.size(), 31) + 1) * 2));
    out.bytes[base + fmt::kEntryObjectType] = e.type;
    out.bytes[base + fmt::kEntryColor] = 1;
    out.Put32(base + fmt::kEntryLeftSibling, e.left);
    out.Put32(base + fmt::kEntryRightSibling, e.right);
    out.Put32(base + fmt::kEntryChild, e.child);
    // The first three GUID fields are stored little-endian, the last eight bytes in their own
    // order.
    out.Put32(base + fmt::kEntryClsid, e.clsid.Data1);
    out.Put16(base + fmt::kEntryClsid + 4, e.clsid.Data2);
    out.Put16(base + fmt::kEntryClsid + 6, e.clsid.Data3);
    std::memcpy(&out.bytes[base + fmt::kEntryClsid + 8], e.clsid.Data4, 8);
    const std::vector<std::uint32_t>& list = out.chains[id];
    const bool isRoot = e.type == fmt::kObjectRoot;
    // Storages have no data, so their start sector and size stay zero.
    if (e.type == fmt::kObjectStream || isRoot) {
      out.Put32(base + fmt::kEntryStartSector, list.empty() ? fmt::kEndOfChain : list[0]);
      // The root's size counts whole mini sectors but not the padding of the last regular one: 47
      // mini sectors give 3008.
      out.Put64(base + fmt::kEntryStreamSize, isRoot ? miniBytes.size() : e.data.size());
    }
  }
  return out;
}

}  // namespace trelm::cfb::testing
