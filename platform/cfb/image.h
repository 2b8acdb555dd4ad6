// The state shared by a CompoundFile and its stream readers: the file's bytes and the tables read
// from them when the file was opened. Internal to the reader.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cfb/compound_file.h"

namespace trelm::cfb {

// What is wrong with one link of a directory entry (its left or right sibling, its child). The
// directory's tree is checked whole when the file is opened, but damage is kept with the link
// that leads to it instead of refusing the file: only a lookup or a listing that follows that
// link fails, as with the platform's reader, which never looks at the parts of the tree that a
// request does not pass.
enum class LinkFault : std::uint8_t {
  kNone,
  kOutOfRange,    // beyond the directory
  kNotAnElement,  // to an entry that is neither storage nor stream (unused, root, unknown)
  kReachedTwice,  // to an entry reached before: a loop, or an entry shared by two links
};

struct DirectoryEntry {
  std::u16string name;
  std::uint8_t objectType = 0;
  std::uint32_t leftSibling = 0;
  std::uint32_t rightSibling = 0;
  std::uint32_t child = 0;
  GUID clsid{};
  std::uint32_t startSector = 0;
  std::uint64_t size = 0;       // the high half already dropped in version 3
  std::uint16_t nameBytes = 0;  // the name length field as stored
  bool nameTooLong = false;     // a name length field beyond 64 bytes
  bool inTree = false;          // reached from the root; only such entries are handed out
  LinkFault leftFault = LinkFault::kNone;
  LinkFault rightFault = LinkFault::kNone;
  LinkFault childFault = LinkFault::kNone;
};

struct Image {
  std::vector<std::uint8_t> bytes;
  std::uint16_t majorVersion = 0;
  std::uint32_t sectorShift = 0;
  std::uint32_t sectorSize = 0;
  std::vector<std::uint32_t> fat;
  std::vector<std::uint32_t> miniFat;
  std::vector<DirectoryEntry> entries;
  std::vector<std::uint32_t> miniStreamSectors;  // chain of the root entry's stream
  std::uint64_t miniStreamSize = 0;
  // Why the streams stored in the mini stream cannot be read (a damaged mini FAT or mini stream
  // chain); the file and its other streams open all the same.
  Status miniStatus;

  // File offset of regular sector `sector`: the header occupies the first sector's place.
  std::uint64_t SectorOffset(std::uint32_t sector) const {
    return (static_cast<std::uint64_t>(sector) + 1) << sectorShift;
  }
  // True when `count` bytes from `offset` lie inside the file.
  bool InFile(std::uint64_t offset, std::uint64_t count) const {
    return offset <= bytes.size() && count <= bytes.size() - offset;
  }
};

// Reads and checks what opening needs: the header, the FAT through the DIFAT, the directory and
// its tree (damage in the tree is kept with the links, see LinkFault), the mini FAT and the mini
// stream (damage there is kept in miniStatus).
Status LoadImage(Image& image);

// The refusal of a lookup or listing that meets damage at entry `id`: its name length, or the
// fault of the link `target` leaving it. STG_E_DOCFILECORRUPT with a message naming both.
Status NameDamage(const Image& image, std::uint32_t id);
Status LinkDamage(const Image& image, std::uint32_t id, LinkFault fault, std::uint32_t target);

// The chain of a stream entry, one sector per sector its size needs (mini sectors below the
// cutoff), each checked against the FAT or mini FAT, for loops, and against the file's end.
Status StreamChain(const Image& image, const DirectoryEntry& entry,
                   std::vector<std::uint32_t>& out);

}  // namespace trelm::cfb
