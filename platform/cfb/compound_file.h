// Read-only access to files in the published Compound File Binary format: versions 3 (512-byte
// sectors) and 4 (4096-byte sectors), the DIFAT beyond the header, the mini stream, directory
// lookup by name and streams of any size. Platform-neutral: it builds for Linux and for Windows,
// where it is checked against files written by the platform's own structured storage.
//
// Damaged input never crashes, hangs or makes the reader allocate more than the file's size
// justifies; it is reported as an HRESULT with a short message:
//   STG_E_FILENOTFOUND      the file, or the storage or stream asked for, does not exist
//   STG_E_PATHNOTFOUND      the directory that should hold the file does not exist (opening only;
//                           the signature probe says STG_E_FILENOTFOUND, as the platform does)
//   STG_E_FILEALREADYEXISTS the file is not a compound file: empty, no signature, a header cut
//                           short or holding an impossible value (byte order, version, sector
//                           shift, mini sector shift, mini stream cutoff), as the platform's
//                           structured storage answers
//   STG_E_READFAULT         the file ends before a sector that the structure needs, or reading
//                           the file failed
//   STG_E_DOCFILECORRUPT    the structure contradicts itself: a sector number out of range, a
//                           cycle in a sector chain or in the directory, a bad directory entry, a
//                           stream larger than its chain
//   STG_E_ACCESSDENIED      the path names something that cannot be read as a file
//   E_OUTOFMEMORY           memory ran out
//   E_INVALIDARG            an argument is unusable (an entry of the wrong type, a path that is
//                           not UTF-8)
//
// Threads: a CompoundFile does not change once open, so its operations may run on several threads
// at once; each StreamReader keeps a position and belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com_types.h"

namespace trelm::cfb {

// Outcome of a reader operation: a code (S_OK on success) and, on failure, a short message
// naming what was wrong ("sector chain of the directory loops", ...).
struct Status {
  HRESULT code = S_OK;
  std::string message;

  bool ok() const { return code >= 0; }
  static Status Ok() { return {}; }
};

// A directory entry, by its position in the directory (the format's stream ID).
enum class EntryIndex : std::uint32_t {};
inline constexpr EntryIndex kRootEntry{0};

enum class EntryType : std::uint8_t {
  Storage,  // also the root storage
  Stream,
};

struct EntryInfo {
  EntryIndex index{};
  std::u16string name;  // as stored: the root is usually "Root Entry"
  EntryType type = EntryType::Storage;
  std::uint64_t size = 0;     // stream size in bytes; 0 for storages
  std::optional<GUID> clsid;  // present when the entry carries a non-zero class identifier
};

struct Image;  // the file's bytes and the tables read from them; shared by the readers

// Sequential reader of one stream. It keeps the file's image alive, so it may outlive the
// CompoundFile that opened it.
class StreamReader {
 public:
  StreamReader(std::shared_ptr<const Image> image, std::uint64_t size, bool inMiniStream,
               std::vector<std::uint32_t> sectors);

  std::uint64_t size() const { return m_size; }
  std::uint64_t position() const { return m_position; }

  // Reads up to `count` bytes from the position into `buffer` and moves the position by what
  // arrived. `*delivered` is the number of bytes delivered: fewer than `count` only at the end of
  // the stream, which is not a failure. The stream's whole chain was checked against the file
  // when it was opened, so a read of an open stream does not fail.
  Status Read(void* buffer, std::size_t count, std::size_t* delivered);

  // Moves the position `count` bytes forward. Moving past the end is allowed; later reads then
  // deliver nothing.
  void Skip(std::uint64_t count);

 private:
  std::shared_ptr<const Image> m_image;
  std::uint64_t m_size;
  bool m_inMiniStream;
  std::vector<std::uint32_t> m_sectors;  // the stream's chain, one entry per sector it needs
  std::uint64_t m_position = 0;
};

class CompoundFile {
 public:
  // Opens a compound file held in memory. The header, the FAT, the DIFAT and the directory's
  // sectors are checked here. Damage in the directory's tree, the mini FAT or the mini stream is
  // kept, not refused: it fails only the lookups and listings whose way passes it and the streams
  // that depend on it, as with the platform's reader. A stream's own chain is checked when the
  // stream is opened.
  static Status Open(std::vector<std::uint8_t> bytes, std::unique_ptr<CompoundFile>& out);

  // Reads the file at `utf8Path` wholly into memory, closes it, and opens it as above.
  static Status OpenFile(const std::string& utf8Path, std::unique_ptr<CompoundFile>& out);

  // S_OK when the file at `utf8Path` starts with the compound file signature, S_FALSE when it
  // does not (an empty or short file included), else a failure code (STG_E_FILENOTFOUND for a
  // missing file or a directory, ...).
  static HRESULT ProbeFile(const std::string& utf8Path);

  // True when `bytes` start with the 8-byte compound file signature.
  static bool HasSignature(const std::uint8_t* bytes, std::size_t size);

  ~CompoundFile();
  CompoundFile(const CompoundFile&) = delete;
  CompoundFile& operator=(const CompoundFile&) = delete;

  std::uint16_t majorVersion() const;  // 3 or 4
  std::uint32_t sectorSize() const;    // 512 or 4096

  EntryInfo Root() const;
  // The entry at `entry`; E_INVALIDARG when the directory's tree does not reach such an entry.
  Status Info(EntryIndex entry, EntryInfo& out) const;

  // The children of a storage, in the directory's sort order (shorter names first, then by
  // upper-cased code units). E_INVALIDARG when `storage` is a stream; STG_E_DOCFILECORRUPT when
  // the storage's part of the directory is damaged.
  Status Children(EntryIndex storage, std::vector<EntryInfo>& out) const;

  // The child of `storage` called `name`, matched as the format compares names: case-insensitive
  // by the upper-casing of entry-name comparison. STG_E_FILENOTFOUND when there is none;
  // STG_E_DOCFILECORRUPT when the search meets damage on its way down the sibling tree.
  Status Find(EntryIndex storage, std::u16string_view name, EntryInfo& out) const;

  // An element by its path from the root, elements separated by '/': "Region Storage/Region
  // Stream". An empty path is the root. STG_E_FILENOTFOUND when an element is missing or when a
  // stream stands where a storage is needed.
  Status FindPath(std::u16string_view path, EntryInfo& out) const;
  Status FindPath(std::string_view utf8Path, EntryInfo& out) const;

  // A sequential reader of the stream `stream`; E_INVALIDARG when it is a storage.
  Status OpenStream(EntryIndex stream, std::unique_ptr<StreamReader>& out) const;

  // The whole content of a stream, by entry or by path.
  Status ReadStream(EntryIndex stream, std::vector<std::uint8_t>& out) const;
  Status ReadStream(std::string_view utf8Path, std::vector<std::uint8_t>& out) const;

 private:
  explicit CompoundFile(std::shared_ptr<const Image> image);
  std::shared_ptr<const Image> m_image;
};

}  // namespace trelm::cfb
