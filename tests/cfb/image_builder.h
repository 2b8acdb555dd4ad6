// A small builder of compound file images for the reader's tests. It lays out a well-formed file
// (FAT, DIFAT, directory, mini FAT, mini stream, streams) from an explicit directory, and then
// lets a test damage any field of the result: header fields, FAT and mini FAT entries, directory
// links, sizes, or the file's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com_types.h"

namespace trelm::cfb::testing {

inline constexpr std::uint32_t kNoLink = 0xFFFFFFFF;

struct TestEntry {
  std::u16string name;
  std::uint8_t type = 0;  // 1 storage, 2 stream, 5 root
  std::uint32_t left = kNoLink;
  std::uint32_t right = kNoLink;
  std::uint32_t child = kNoLink;
  GUID clsid{};
  std::vector<std::uint8_t> data;  // stream content
};

// The laid-out file and where its parts went.
struct BuiltImage {
  std::vector<std::uint8_t> bytes;
  std::uint32_t sectorSize = 0;
  std::vector<std::uint32_t> fatSectors;
  std::vector<std::uint32_t> difatSectors;
  std::vector<std::uint32_t> directorySectors;
  std::vector<std::uint32_t> miniFatSectors;
  std::vector<std::vector<std::uint32_t>> chains;  // per entry: its regular or mini sectors

  std::size_t SectorOffset(std::uint32_t sector) const {
    return (static_cast<std::size_t>(sector) + 1) * sectorSize;
  }
  std::size_t EntryOffset(std::uint32_t entry) const;

  void Put16(std::size_t offset, std::uint16_t value);
  void Put32(std::size_t offset, std::uint32_t value);
  void Put64(std::size_t offset, std::uint64_t value);

  void SetFat(std::uint32_t index, std::uint32_t value);
  void SetMiniFat(std::uint32_t index, std::uint32_t value);
};

class ImageBuilder {
 public:
  explicit ImageBuilder(std::uint16_t majorVersion = 3);

  std::uint32_t AddStorage(std::u16string name);
  std::uint32_t AddStream(std::u16string name, std::vector<std::uint8_t> data);
  TestEntry& entry(std::uint32_t id) { return m_entries.at(id); }

  // Makes `children`, given in the directory's name order, a balanced sibling tree under
  // `parent`.
  void SetChildren(std::uint32_t parent, const std::vector<std::uint32_t>& children);

  // Pads the FAT with unused sectors so that it has at least `count` sectors (more than 109
  // makes the file use DIFAT sectors while staying small).
  void SetMinimumFatSectors(std::uint32_t count) { m_minimumFatSectors = count; }

  BuiltImage Build() const;

 private:
  std::uint16_t m_version;
  std::uint32_t m_minimumFatSectors = 0;
  std::vector<TestEntry> m_entries;
};

// Bytes 0, 1, 2, ... (mod 251, so that no sector of a stream repeats another).
std::vector<std::uint8_t> Pattern(std::size_t size, std::uint8_t seed = 0);

}  // namespace trelm::cfb::testing
