// Writes files in the published Compound File Binary format, version 3 (512-byte sectors, 64-byte
// mini sectors). The caller builds a tree of storages and streams in memory; Serialize() lays it
// out: streams below 4096 bytes go to the mini stream, larger ones to regular sectors, and the FAT,
// the DIFAT (in the header and, beyond 109 FAT sectors, in DIFAT sectors), the mini FAT and the
// directory are written as needed. Directory entries of one storage form a red-black sibling tree
// in the format's name order. Times, class identifiers and state bits are written as zero.
//
// Paths name elements below the root storage, separated by '/': "Region Storage/Region Stream".
// Storages on the way are created when missing. Element names are 1 to 31 UTF-16 code units and
// may not hold '/', '\\', ':', '!' or a zero code unit; breaking these rules throws
// std::invalid_argument. Names are matched as the format compares them (case-insensitively), so
// adding "region storage" after "Region Storage" reaches the element already there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trelm::writer {

class CompoundFileWriter {
 public:
  CompoundFileWriter();
  ~CompoundFileWriter();
  CompoundFileWriter(CompoundFileWriter&&) noexcept;
  CompoundFileWriter& operator=(CompoundFileWriter&&) noexcept;

  // Adds a storage (and any missing storage above it); an existing storage is left as it is.
  void AddStorage(std::u16string_view path);
  void AddStorage(std::string_view utf8Path);

  // Adds a stream with its content; an existing stream of that path gets the new content.
  void AddStream(std::u16string_view path, std::vector<std::uint8_t> bytes);
  void AddStream(std::string_view utf8Path, std::vector<std::uint8_t> bytes);

  // The whole file.
  std::vector<std::uint8_t> Serialize() const;

  // Serializes and writes the file at `utf8Path`; throws std::runtime_error when it cannot.
  void WriteFile(const std::string& utf8Path) const;

  struct Node;  // one storage or stream of the tree being built

 private:
  Node& Descend(std::u16string_view path, bool lastIsStream);
  std::unique_ptr<Node> m_root;
};

}  // namespace trelm::writer
