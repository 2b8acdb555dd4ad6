/*
 * Collects storages and streams in a tree of nodes and lays it out as a version 3 compound file.
 * AddStorage and AddStream place nodes through Descend; nothing is laid out until Serialize hands
 * the root to a Layout. The Layout first turns the tree into numbered directory entries, then
 * sorts the streams by size class, counts sectors, numbers them and fills one buffer. Pointers in
 * the file are sector or entry numbers, so the counts must be settled before the first byte is
 * written.
 */
#include "tools/writer/compound_file_writer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/cfb/entry_name.h"
#include "platform/cfb/format.h"
#include "platform/cfb/utf8.h"

namespace trelm::writer {

namespace fmt = trelm::cfb::format;

// A parent owns its children through pointers, so a node stays where it is when its parent's list
// grows, and Descend can return a reference to it.
struct CompoundFileWriter::Node {
  std::u16string name;
  bool isStorage = true;
  std::vector<std::uint8_t> bytes;              // streams only
  std::vector<std::unique_ptr<Node>> children;  // storages only, in insertion order
};

namespace {

using Node = CompoundFileWriter::Node;
constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kIdsPerSector = kSectorSize / 4;         // FAT and mini FAT entries
constexpr std::uint32_t kDifatIdsPerSector = kIdsPerSector - 1;  // the last one links on
constexpr std::uint32_t kEntriesPerSector = kSectorSize / fmt::kEntrySize;

std::u16string FromUtf8(std::string_view utf8) {
  auto wide = trelm::cfb::Utf8ToUtf16(utf8);
  if (!wide) throw std::invalid_argument("path is not UTF-8: " + std::string(utf8));
  return *wide;
}

std::string ToUtf8(std::u16string_view text) {
  return trelm::cfb::Utf16ToUtf8(text);
}

// Checks the names while splitting, so that a node gets only a name a directory entry can hold: 32
// units, one of them for the closing null. An empty path throws, and so does a leading, trailing
// or doubled slash.
std::vector<std::u16string> SplitPath(std::u16string_view path) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find(u'/', start);
    const std::u16string_view part =
        path.substr(start, slash == std::u16string_view::npos ? slash : slash - start);
    if (part.empty()) throw std::invalid_argument("empty element in path " + ToUtf8(path));
    if (part.size() > 31)
      throw std::invalid_argument("element name longer than 31: " + ToUtf8(part));
    for (char16_t c : part) {
      if (c == u'\\' || c == u':' || c == u'!' || c == 0)
        throw std::invalid_argument("element name holds a forbidden character: " + ToUtf8(part));
    }
    parts.emplace_back(part);
    if (slash == std::u16string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Low byte first, as the format stores numbers: 0x003E becomes 3E 00. The bytes must already
// exist, since the buffer is not grown here.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Rounds up: 65 bytes in units of 64 need (65 + 63) / 64 = 2, and 0 bytes need 0. It counts
// directory entries and table numbers in the same way.
std::uint32_t SectorsFor(std::uint64_t bytes, std::uint32_t unit) {
  return static_cast<std::uint32_t>((bytes + unit - 1) / unit);
}

// A directory entry being laid out.
struct Entry {
  // Borrowed from the writer's tree, which must outlive the Layout.
  const Node* node = nullptr;
  std::uint32_t left = fmt::kNoStream;
  std::uint32_t right = fmt::kNoStream;
  std::uint32_t child = fmt::kNoStream;
  bool black = true;
  std::uint32_t start = fmt::kEndOfChain;
  std::uint64_t size = 0;
};

// An entry's number in the file is its index in m_entries. The constructor fixes the numbers and
// the tree links; Serialize adds starts and sizes and then writes.
class Layout {
 public:
  explicit Layout(const Node& root) {
    // The root has to be entry 0: Serialize gives that entry the mini stream, and WriteEntry gives
    // it the root's name and type.
    m_entries.push_back(Entry{&root});
    AddChildren(0);
  }

  std::vector<std::uint8_t> Serialize() {
    // Streams below the cutoff go to the mini stream, in directory order.
    std::vector<std::uint32_t> miniFat;
    std::vector<std::uint8_t> miniStream;
    std::vector<std::size_t> regular;  // entries of streams in regular sectors
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
      Entry& e = m_entries[i];
      if (e.node->isStorage) continue;
      e.size = e.node->bytes.size();
      // Version 3 keeps stream sizes in 32 bits.
      if (e.size > 0xFFFFFFFFu) throw std::length_error("stream larger than 4 GB");
      // An empty stream takes no sector and keeps the end of chain as its start.
      if (e.size == 0) continue;
      // A reader compares the size with the cutoff to choose between FAT and mini FAT, so the
      // split here must use the same limit.
      if (e.size >= fmt::kMiniStreamCutoff) {
        regular.push_back(i);
        continue;
      }
      // Each mini FAT entry names the next mini sector. If 5 are taken, a stream of 150 bytes
      // needs 3: first = 5, and the new entries are 6, 7 and the end of chain.
      const auto first = static_cast<std::uint32_t>(miniFat.size());
      const std::uint32_t count = SectorsFor(e.size, kMiniSectorSize);
      for (std::uint32_t k = 0; k < count; ++k)
        miniFat.push_back(k + 1 == count ? fmt::kEndOfChain : first + k + 1);
      e.start = first;
      miniStream.insert(miniStream.end(), e.node->bytes.begin(), e.node->bytes.end());
      // Pads to a full mini sector, so that the next stream begins where its number says: 150
      // bytes grow to 192.
      miniStream.resize(std::size_t{miniFat.size()} * kMiniSectorSize, 0);
    }

    // The root is always there, so there is at least one directory sector.
    const std::uint32_t directorySectors = SectorsFor(m_entries.size(), kEntriesPerSector);
    const std::uint32_t miniFatSectors = SectorsFor(miniFat.size(), kIdsPerSector);
    // The mini stream is itself stored in regular sectors, as the data of the root entry.
    const std::uint32_t miniStreamSectors = SectorsFor(miniStream.size(), kSectorSize);
    std::uint64_t dataSectors = 0;
    for (std::size_t i : regular) dataSectors += SectorsFor(m_entries[i].size, kSectorSize);
    const std::uint64_t contentSectors =
        directorySectors + miniFatSectors + miniStreamSectors + dataSectors;

    // The FAT covers itself and the DIFAT sectors too: grow both until they cover everything.
    std::uint64_t fatSectors = 0;
    std::uint64_t difatSectors = 0;
    // With 128 content sectors the first turn needs 1 FAT sector, the second needs 2 for 129
    // sectors, and the third needs 2 again for 130 and stops. The counts never shrink from turn to
    // turn.
    while (true) {
      const std::uint64_t total = contentSectors + fatSectors + difatSectors;
      const std::uint64_t needFat = (total + kIdsPerSector - 1) / kIdsPerSector;
      // The header has room for 109 numbers: for 110 FAT sectors this gives (1 + 126) / 127 = 1
      // DIFAT sector.
      const std::uint64_t needDifat =
          needFat > fmt::kHeaderDifatEntries
              ? (needFat - fmt::kHeaderDifatEntries + kDifatIdsPerSector - 1) / kDifatIdsPerSector
              : 0;
      if (needFat == fatSectors && needDifat == difatSectors) break;
      fatSectors = std::max(fatSectors, needFat);
      difatSectors = std::max(difatSectors, needDifat);
    }
    const std::uint64_t totalSectors = contentSectors + fatSectors + difatSectors;
    // Numbers above the regular range are markers such as the end of chain, so no sector may have
    // one.
    if (totalSectors >= fmt::kMaxRegularSector)
      throw std::length_error("compound file too large for 32-bit sector numbers");

    // Sector order: FAT, DIFAT, directory, mini FAT, mini stream, then the regular streams.
    std::vector<std::uint32_t> fat(fatSectors * kIdsPerSector, fmt::kFreeSector);
    std::uint32_t next = 0;
    // Takes the next `count` sectors and links them in the FAT. With next = 10 and count = 3,
    // entries 10 and 11 become 11 and 12, entry 12 ends the chain, 10 is returned and `next` is
    // 13. The order of the calls below is therefore the order in the file.
    auto chain = [&](std::uint32_t count) {
      if (count == 0) return fmt::kEndOfChain;
      const std::uint32_t first = next;
      for (std::uint32_t k = 0; k < count; ++k, ++next)
        fat[next] = k + 1 == count ? fmt::kEndOfChain : next + 1;
      return first;
    };
    const std::uint32_t firstFat = next;
    // FAT sectors are found through the DIFAT and not by a chain, so their own entries hold only a
    // marker.
    for (std::uint64_t k = 0; k < fatSectors; ++k) fat[next++] = fmt::kFatSector;
    const std::uint32_t firstDifat = difatSectors ? next : fmt::kEndOfChain;
    for (std::uint64_t k = 0; k < difatSectors; ++k) fat[next++] = fmt::kDifatSector;
    const std::uint32_t firstDirectory = chain(directorySectors);
    const std::uint32_t firstMiniFat = chain(miniFatSectors);
    const std::uint32_t firstMiniStream = chain(miniStreamSectors);
    for (std::size_t i : regular)
      m_entries[i].start = chain(SectorsFor(m_entries[i].size, kSectorSize));
    // A reader finds the small streams through the root entry. Without any, this is the end of
    // chain and size 0.
    m_entries[0].start = firstMiniStream;
    m_entries[0].size = miniStream.size();

    std::vector<std::uint8_t> out(fmt::kHeaderSize + std::size_t{next} * kSectorSize, 0);
    // Sector 0 follows the header: with a header of 512 bytes, sector 3 begins at 2048.
    auto sectorAt = [](std::uint32_t sector) {
      return fmt::kHeaderSize + std::size_t{sector} * kSectorSize;
    };

    // Header.
    std::copy(std::begin(fmt::kSignature), std::end(fmt::kSignature), out.begin());
    // Header fields not set here stay 0 from the buffer's fill, as version 3 requires for the
    // count of directory sectors.
    Put16(out, fmt::kHeaderMinorVersion, 0x003E);
    Put16(out, fmt::kHeaderMajorVersion, fmt::kMajorVersion3);
    Put16(out, fmt::kHeaderByteOrder, fmt::kByteOrderMark);
    Put16(out, fmt::kHeaderSectorShift, fmt::kSectorShiftVersion3);
    Put16(out, fmt::kHeaderMiniSectorShift, fmt::kMiniSectorShift);
    Put32(out, fmt::kHeaderFatSectors, static_cast<std::uint32_t>(fatSectors));
    Put32(out, fmt::kHeaderFirstDirectorySector, firstDirectory);
    Put32(out, fmt::kHeaderMiniStreamCutoff, fmt::kMiniStreamCutoff);
    Put32(out, fmt::kHeaderFirstMiniFatSector, firstMiniFat);
    Put32(out, fmt::kHeaderMiniFatSectors, miniFatSectors);
    Put32(out, fmt::kHeaderFirstDifatSector, firstDifat);
    Put32(out, fmt::kHeaderDifatSectors, static_cast<std::uint32_t>(difatSectors));

    // DIFAT: the first 109 FAT sector numbers in the header, the rest in DIFAT sectors.
    for (std::uint32_t k = 0; k < fmt::kHeaderDifatEntries; ++k)
      Put32(out, fmt::kHeaderDifat + 4 * k, k < fatSectors ? firstFat + k : fmt::kFreeSector);
    for (std::uint64_t d = 0; d < difatSectors; ++d) {
      const std::size_t at = sectorAt(static_cast<std::uint32_t>(firstDifat + d));
      for (std::uint32_t k = 0; k < kDifatIdsPerSector; ++k) {
        // The first number in the second DIFAT sector (d = 1, k = 0) is that of FAT sector 109 +
        // 127 = 236, counted from 0.
        const std::uint64_t fatIndex = fmt::kHeaderDifatEntries + d * kDifatIdsPerSector + k;
        Put32(out, at + 4 * k,
              fatIndex < fatSectors ? firstFat + static_cast<std::uint32_t>(fatIndex)
                                    : fmt::kFreeSector);
      }
      // DIFAT sectors are linked by their own last number, not through the FAT.
      Put32(out, at + 4 * kDifatIdsPerSector,
            d + 1 == difatSectors ? fmt::kEndOfChain
                                  : firstDifat + static_cast<std::uint32_t>(d + 1));
    }

    // The FAT sectors lie side by side, so the table is written as one run; entries past the last
    // sector are still marked free.
    for (std::size_t k = 0; k < fat.size(); ++k) Put32(out, sectorAt(firstFat) + 4 * k, fat[k]);

    // Directory; the unused entries of its last sector are empty entries.
    for (std::uint32_t k = 0; k < directorySectors * kEntriesPerSector; ++k) {
      const std::size_t at = sectorAt(firstDirectory) + std::size_t{k} * fmt::kEntrySize;
      if (k < m_entries.size()) {
        WriteEntry(out, at, m_entries[k], k == 0);
      } else {
        // Left at 0, these links would name entry 0, the root.
        Put32(out, at + fmt::kEntryLeftSibling, fmt::kNoStream);
        Put32(out, at + fmt::kEntryRightSibling, fmt::kNoStream);
        Put32(out, at + fmt::kEntryChild, fmt::kNoStream);
      }
    }

    for (std::size_t k = 0; k < miniFat.size(); ++k)
      Put32(out, sectorAt(firstMiniFat) + 4 * k, miniFat[k]);
    // The buffer's zeros would read as links to mini sector 0, so the rest of the last sector is
    // marked free.
    for (std::size_t k = miniFat.size(); k < std::size_t{miniFatSectors} * kIdsPerSector; ++k)
      Put32(out, sectorAt(firstMiniFat) + 4 * k, fmt::kFreeSector);
    // Without a mini stream, firstMiniStream is the end of chain marker, which gives no position
    // in the buffer.
    if (!miniStream.empty())
      std::copy(miniStream.begin(), miniStream.end(), out.begin() + sectorAt(firstMiniStream));
    // The rest of a stream's last sector keeps the buffer's zeros.
    for (std::size_t i : regular) {
      const auto& bytes = m_entries[i].node->bytes;
      std::copy(bytes.begin(), bytes.end(), out.begin() + sectorAt(m_entries[i].start));
    }
    return out;
  }

 private:
  // Gives the children of entry `parent` directory entries and links them as a sibling tree.
  void AddChildren(std::uint32_t parent) {
    std::vector<const Node*> sorted;
    for (const auto& c : m_entries[parent].node->children) sorted.push_back(c.get());
    // Readers search the sibling tree by this order. No two siblings compare equal, because
    // Descend finds existing names with the same function.
    std::sort(sorted.begin(), sorted.end(), [](const Node* a, const Node* b) {
      return trelm::cfb::CompareEntryNames(a->name, b->name) < 0;
    });
    std::vector<std::uint32_t> ids;
    for (const Node* n : sorted) {
      ids.push_back(static_cast<std::uint32_t>(m_entries.size()));
      m_entries.push_back(Entry{n});
    }
    // The smallest height whose full tree holds all children: 5 children give 3, since 2^2 - 1 = 3
    // is too few and 2^3 - 1 = 7 is enough. No children give 0.
    int height = 0;
    while ((std::size_t{1} << height) - 1 < ids.size()) ++height;
    m_entries[parent].child = Link(ids, 0, ids.size(), 1, height);
    // Siblings get their numbers and links before any of their own children. The recursion adds to
    // m_entries, which can move the entries, so they are reached by number.
    for (std::uint32_t id : ids) {
      if (m_entries[id].node->isStorage) AddChildren(id);
    }
  }

  // A balanced tree of ids[begin, end): the middle element on top. Every path from the top to a
  // leaf then has `height` or `height - 1` nodes; the nodes on the deepest level are red and all
  // others black, so every path holds the same number of black nodes and no red node has a child.
  std::uint32_t Link(const std::vector<std::uint32_t>& ids, std::size_t begin, std::size_t end,
                     int depth, int height) {
    if (begin >= end) return fmt::kNoStream;
    // For 5 ids, index 2 is on top, 1 and 4 are below it, and 0 and 3 are on the third level,
    // which is the red one.
    const std::size_t mid = begin + (end - begin) / 2;
    Entry& e = m_entries[ids[mid]];
    // An only child has depth and height 1 and stays black, as the top of the tree must be.
    e.black = !(depth == height && height > 1);
    const std::uint32_t left = Link(ids, begin, mid, depth + 1, height);
    const std::uint32_t right = Link(ids, mid + 1, end, depth + 1, height);
    m_entries[ids[mid]].left = left;
    m_entries[ids[mid]].right = right;
    return ids[mid];
  }

  static void WriteEntry(std::vector<std::uint8_t>& out, std::size_t at, const Entry& e,
                         bool isRoot) {
    const std::u16string& name = isRoot ? kRootName : e.node->name;
    for (std::size_t k = 0; k < name.size(); ++k)
      Put16(out, at + fmt::kEntryName + 2 * k, static_cast<std::uint16_t>(name[k]));
    // The length is in bytes and counts the closing null, which the zeroed buffer supplies: "Root
    // Entry" gives 2 * 11 = 22.
    Put16(out, at + fmt::kEntryNameLength, static_cast<std::uint16_t>(2 * (name.size() + 1)));
    out[at + fmt::kEntryObjectType] = isRoot              ? fmt::kObjectRoot
                                      : e.node->isStorage ? fmt::kObjectStorage
                                                          : fmt::kObjectStream;
    out[at + fmt::kEntryColor] = e.black ? 1 : 0;
    Put32(out, at + fmt::kEntryLeftSibling, e.left);
    Put32(out, at + fmt::kEntryRightSibling, e.right);
    Put32(out, at + fmt::kEntryChild, e.child);
    // A storage has 0 in both fields. An empty stream gets the end of chain instead, because a
    // start of 0 would name a sector.
    const bool hasData = isRoot || !e.node->isStorage;
    Put32(out, at + fmt::kEntryStartSector, hasData ? (e.size ? e.start : fmt::kEndOfChain) : 0);
    Put32(out, at + fmt::kEntryStreamSize, hasData ? static_cast<std::uint32_t>(e.size) : 0);
  }

  static inline const std::u16string kRootName = u"Root Entry";
  std::vector<Entry> m_entries;
};

}  // namespace

CompoundFileWriter::CompoundFileWriter() : m_root(std::make_unique<Node>()) {}
// Defined here because destroying the root pointer needs the complete Node type.
CompoundFileWriter::~CompoundFileWriter() = default;
// A writer that was moved from has no root node, so it can only be destroyed or assigned to.
CompoundFileWriter::CompoundFileWriter(CompoundFileWriter&&) noexcept = default;
CompoundFileWriter& CompoundFileWriter::operator=(CompoundFileWriter&&) noexcept = default;

// Walks down from the root, making what is missing, and returns the last node. Names that
// CompareEntryNames finds equal are one element. A malformed path throws before the walk, and a
// type clash can only meet a node that was already there, above which nothing new was made, so
// either leaves the tree as it was.
CompoundFileWriter::Node& CompoundFileWriter::Descend(std::u16string_view path, bool lastIsStream) {
  const std::vector<std::u16string> parts = SplitPath(path);
  Node* node = m_root.get();
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // For the stream a/b/c, a and b must be storages and only c a stream.
    const bool wantStream = lastIsStream && k + 1 == parts.size();
    Node* found = nullptr;
    for (auto& c : node->children) {
      if (trelm::cfb::CompareEntryNames(c->name, parts[k]) == 0) found = c.get();
    }
    if (found) {
      if (found->isStorage == wantStream)
        throw std::invalid_argument("element exists with the other type: " + ToUtf8(path));
    } else {
      auto child = std::make_unique<Node>();
      child->name = parts[k];
      child->isStorage = !wantStream;
      found = child.get();
      node->children.push_back(std::move(child));
    }
    node = found;
  }
  return *node;
}

void CompoundFileWriter::AddStorage(std::u16string_view path) {
  // Adding a storage again changes nothing. Parents are made on the way, so an explicit call is
  // needed only for a storage that stays empty.
  Descend(path, false);
}
void CompoundFileWriter::AddStorage(std::string_view utf8Path) {
  AddStorage(FromUtf8(utf8Path));
}

void CompoundFileWriter::AddStream(std::u16string_view path, std::vector<std::uint8_t> bytes) {
  // Adding a stream again under the same name replaces its bytes.
  Descend(path, true).bytes = std::move(bytes);
}
void CompoundFileWriter::AddStream(std::string_view utf8Path, std::vector<std::uint8_t> bytes) {
  AddStream(FromUtf8(utf8Path), std::move(bytes));
}

std::vector<std::uint8_t> CompoundFileWriter::Serialize() const {
  // Each call lays out the tree afresh and leaves it unchanged, so more can be added afterwards.
  return Layout(*m_root).Serialize();
}

void CompoundFileWriter::WriteFile(const std::string& utf8Path) const {
  // Done before the file is opened: a layout that throws leaves an existing file as it was, while
  // opening truncates it.
  const std::vector<std::uint8_t> bytes = Serialize();
  // A u8string makes the path read as UTF-8; a plain std::string would be taken in the platform's
  // own narrow encoding.
  const std::filesystem::path path(std::u8string(utf8Path.begin(), utf8Path.end()));
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error("cannot create " + utf8Path);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is still buffered, so only the test after it catches a late failure
  // such as a full disk.
  file.close();
  if (!file) throw std::runtime_error("cannot write " + utf8Path);
}

}  // namespace trelm::writer
