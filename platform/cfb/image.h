// The state shared by a CompoundFile and its stream readers: the file's bytes and the tables read
// from them when the file was opened. Internal to the reader.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cfb/compound_file.h"

namespace trelm::cfb {

struct DirectoryEntry {
  std::u16string name;
  std::uint8_t objectType = 0;
  std::uint32_t leftSibling = 0;
  std::uint32_t rightSibling = 0;
  std::uint32_t child = 0;
  GUID clsid{};
  std::uint32_t startSector = 0;
  std::uint64_t size = 0;    // the high half already dropped in version 3
  bool nameTooLong = false;  // a name length field beyond 64 bytes
  bool inTree = false;       // reached from the root; only such entries are handed out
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
// its tree, the mini FAT and the mini stream.
Status LoadImage(Image& image);

// The chain of a stream entry, one sector per sector its size needs (mini sectors below the
// cutoff), each checked against the FAT or mini FAT, for loops, and against the file's end.
Status StreamChain(const Image& image, const DirectoryEntry& entry,
                   std::vector<std::uint32_t>& out);

}  // namespace trelm::cfb
