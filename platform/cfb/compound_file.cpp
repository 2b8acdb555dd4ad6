/*
 * Opens a compound file as one in-memory image and answers lookups, listings and stream reads from
 * it. OpenFile reads the bytes and passes them to Open, where LoadImage builds the tables; the
 * entry indexes that Root, Find, FindPath and Children hand out are then the arguments for further
 * lookups and for OpenStream. The const operations only read the shared image, and a StreamReader
 * takes its own share of it. Damage recorded in the directory links is reported when a lookup or
 * listing reaches it.
 */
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

Status Fail(HRESULT code, std::string message) {
  return Status{code, std::move(message)};
}

bool IsZeroGuid(const GUID& g) {
  static const GUID zero{};
  return std::memcmp(&g, &zero, sizeof(GUID)) == 0;
}

// The id must already be known to lie within the entries; nothing is checked here. Whatever is not
// a stream, the root included, is presented as a storage of size 0, because the root's size field
// describes the mini stream and not content of its own.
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

// The range test has to come first, as the index comes from the caller and may be any number.
// Entries that the directory tree does not reach are refused even when their type is that of a
// storage.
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
  // Tested before the error code, because a missing file may set that as well and would then be
  // reported as access denied.
  if (status.type() == std::filesystem::file_type::not_found) {
    // As the platform answers: a missing directory on the way is a missing path.
    const std::filesystem::path parent = path.parent_path();
    std::error_code parentError;
    if (!parent.empty() && !std::filesystem::is_directory(parent, parentError)) {
      return Fail(STG_E_PATHNOTFOUND, "directory not found");
    }
    return Fail(STG_E_FILENOTFOUND, "file not found");
  }
  if (error) return Fail(STG_E_ACCESSDENIED, "cannot access the file");
  if (status.type() == std::filesystem::file_type::directory) {
    return Fail(STG_E_ACCESSDENIED, "path names a directory");
  }
  std::ifstream file;
  // This must precede open: libstdc++ ignores the request once a file is open.
  file.rdbuf()->pubsetbuf(nullptr, 0);  // the pieces below are large; no second buffer
  file.open(path, std::ios::binary);
  if (!file) return Fail(STG_E_ACCESSDENIED, "cannot open the file");
  // The size the file system reports is only a hint for the allocation: the file may change
  // while it is read, so the bytes that arrive decide.
  // The bytes go straight into `out`; it grows in steps only when the file turns out longer.
  const std::uintmax_t hint = std::filesystem::file_size(path, error);
  out.clear();
  if (!error && hint <= out.max_size()) out.resize(static_cast<std::size_t>(hint));
  std::size_t filled = 0;
  // Each pass fills the free part of the buffer, and a full buffer grows only if peek finds
  // another byte. With a hint of 1000 and a file that has grown to 1200 bytes, the first read
  // fills 1000, the buffer grows to 66536, the second read delivers 200 and hits the end, and the
  // final resize trims to 1200. A hint of 0 or a failed size query starts at the peek.
  for (;;) {
    if (filled == out.size()) {
      if (file.peek() == std::char_traits<char>::eof()) break;
      out.resize(out.size() + 65536);
    }
    file.read(reinterpret_cast<char*>(out.data() + filled),
              static_cast<std::streamsize>(out.size() - filled));
    filled += static_cast<std::size_t>(file.gcount());
    if (!file) break;
  }
  out.resize(filled);
  // Reaching the end early sets only eofbit and failbit, which is normal here; badbit marks a real
  // read error.
  if (file.bad()) return Fail(STG_E_READFAULT, "reading the file failed");
  return Status::Ok();
}

}  // namespace

CompoundFile::CompoundFile(std::shared_ptr<const Image> image) : m_image(std::move(image)) {}
CompoundFile::~CompoundFile() = default;

// The length is compared first, so that memcmp does not read past the end of a short buffer.
bool CompoundFile::HasSignature(const std::uint8_t* bytes, std::size_t size) {
  return size >= sizeof fmt::kSignature &&
         std::memcmp(bytes, fmt::kSignature, sizeof fmt::kSignature) == 0;
}

Status CompoundFile::Open(std::vector<std::uint8_t> bytes, std::unique_ptr<CompoundFile>& out) {
  try {
    auto image = std::make_shared<Image>();
    image->bytes = std::move(bytes);
    const Status status = LoadImage(*image);
    if (!status.ok()) return status;
    // The constructor is private, so make_unique cannot be used. The caller's pointer is replaced
    // only after the image has loaded; on failure it keeps its old value.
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
  // A directory is no file to the probe (opening one is refused as access denied), as the
  // platform answers.
  if (status.type() == std::filesystem::file_type::not_found ||
      status.type() == std::filesystem::file_type::directory) {
    return STG_E_FILENOTFOUND;
  }
  if (error) return STG_E_ACCESSDENIED;
  std::ifstream file(path, std::ios::binary);
  if (!file) return STG_E_ACCESSDENIED;
  std::uint8_t head[sizeof fmt::kSignature] = {};
  file.read(reinterpret_cast<char*>(head), sizeof head);
  // Only the bytes that arrived are counted, so a file shorter than the signature gives S_FALSE
  // and the zeros left in the buffer play no part.
  return HasSignature(head, static_cast<std::size_t>(file.gcount())) ? S_OK : S_FALSE;
}

std::uint16_t CompoundFile::majorVersion() const {
  return m_image->majorVersion;
}
std::uint32_t CompoundFile::sectorSize() const {
  return m_image->sectorSize;
}

// Returns no Status, so running out of memory while copying the name surfaces as bad_alloc;
// FindPath catches it for that reason.
EntryInfo CompoundFile::Root() const {
  return MakeInfo(*m_image, 0);
}

Status CompoundFile::Info(EntryIndex entry, EntryInfo& out) const {
  const auto id = static_cast<std::uint32_t>(entry);
  // An index within range can still belong to an entry that the directory tree does not reach;
  // that is refused too.
  if (id >= m_image->entries.size() || !m_image->entries[id].inTree) {
    return Fail(E_INVALIDARG, "no such entry");
  }
  try {
    out = MakeInfo(*m_image, id);
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "out of memory");
  }
  return Status::Ok();
}

Status CompoundFile::Children(EntryIndex storage, std::vector<EntryInfo>& out) const {
  out.clear();
  if (!IsStorageEntry(*m_image, storage)) return Fail(E_INVALIDARG, "not a storage");
  const auto& entries = m_image->entries;
  try {
    // In-order walk of the sibling tree: left subtree, node, right subtree. The links followed
    // were checked when the file was opened: each leads to an entry of its own, so the walk ends.
    std::vector<std::uint32_t> stack;
    const DirectoryEntry& parent = entries[static_cast<std::uint32_t>(storage)];
    if (parent.childFault != LinkFault::kNone) {
      return LinkDamage(*m_image, static_cast<std::uint32_t>(storage), parent.childFault,
                        parent.child);
    }
    std::uint32_t id = parent.child;
    // The stack holds entries whose left subtree is being listed. For B with left sibling A and
    // right sibling C, B and A are pushed, A is popped and listed, then B, and B's right link
    // leads to C, giving A, B, C. The loop goes on while there is either a link to follow or an
    // entry waiting.
    while (id != fmt::kNoStream || !stack.empty()) {
      while (id != fmt::kNoStream) {
        const DirectoryEntry& entry = entries[id];
        // Name and left link are checked before the entry is pushed, so an entry with a damaged
        // name never reaches the output.
        if (entry.nameTooLong) return NameDamage(*m_image, id);
        if (entry.leftFault != LinkFault::kNone) {
          return LinkDamage(*m_image, id, entry.leftFault, entry.leftSibling);
        }
        stack.push_back(id);
        id = entry.leftSibling;
      }
      id = stack.back();
      stack.pop_back();
      const DirectoryEntry& entry = entries[id];
      // The right link is checked before the entry itself is listed, so a bad one ends the listing
      // without that entry. Those listed earlier remain in the output.
      if (entry.rightFault != LinkFault::kNone) {
        return LinkDamage(*m_image, id, entry.rightFault, entry.rightSibling);
      }
      out.push_back(MakeInfo(*m_image, id));
      id = entry.rightSibling;
    }
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    return Fail(E_OUTOFMEMORY, "out of memory");
  }
}

Status CompoundFile::Find(EntryIndex storage, std::u16string_view name, EntryInfo& out) const {
  if (!IsStorageEntry(*m_image, storage)) return Fail(E_INVALIDARG, "not a storage");
  // The siblings form a search tree under the name order. Only the entries on the way down are
  // looked at, so damage elsewhere in the directory does not stop the lookup (as with the
  // platform's reader); damage on the way does. Every link followed leads to an entry of its own
  // (checked at open), so the descent ends.
  const auto& entries = m_image->entries;
  const auto parentId = static_cast<std::uint32_t>(storage);
  if (entries[parentId].childFault != LinkFault::kNone) {
    return LinkDamage(*m_image, parentId, entries[parentId].childFault, entries[parentId].child);
  }
  std::uint32_t id = entries[parentId].child;
  while (id != fmt::kNoStream) {
    const DirectoryEntry& entry = entries[id];
    if (entry.nameTooLong) return NameDamage(*m_image, id);
    // A negative order means the name sorts before this entry and the search goes left, a positive
    // one right. Length decides first: looking for "abcd" at an entry "Zed" goes right, because
    // four characters sort after three.
    const int order = CompareEntryNames(name, entry.name);
    if (order == 0) {
      try {
        out = MakeInfo(*m_image, id);
      } catch (const std::bad_alloc&) {
        return Fail(E_OUTOFMEMORY, "out of memory");
      }
      return Status::Ok();
    }
    const LinkFault fault = order < 0 ? entry.leftFault : entry.rightFault;
    const std::uint32_t next = order < 0 ? entry.leftSibling : entry.rightSibling;
    // Only the link on the chosen side matters; a fault on the other side does not disturb this
    // lookup.
    if (fault != LinkFault::kNone) return LinkDamage(*m_image, id, fault, next);
    id = next;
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
  // The bound includes path.size() so that the position may stand just behind a trailing slash,
  // where the element is empty. For "a/b" the elements are "a" at 0 and "b" at 2, after which the
  // position is 4 and the loop ends. An empty path makes one pass without a lookup and leaves the
  // root in info.
  while (pos <= path.size()) {
    const std::size_t slash = std::min(path.find(u'/', pos), path.size());
    const std::u16string_view element = path.substr(pos, slash - pos);
    pos = slash + 1;
    if (element.empty()) continue;  // leading, trailing or doubled slashes
    // Without this test Find would answer E_INVALIDARG for a stream in the middle of a path,
    // instead of reporting the element as not found.
    if (info.type != EntryType::Storage) return Fail(STG_E_FILENOTFOUND, "path passes a stream");
    Status status = Find(current, element, info);
    if (!status.ok()) return status;
    current = info.index;
  }
  // Written only once the whole path has been resolved, so a failed lookup leaves the caller's
  // value alone.
  out = std::move(info);
  return Status::Ok();
}

Status CompoundFile::FindPath(std::string_view utf8Path, EntryInfo& out) const {
  try {
    const std::optional<std::u16string> path = Utf8ToUtf16(utf8Path);
    if (!path) return Fail(E_INVALIDARG, "path is not UTF-8");
    // The explicit view selects the UTF-16 overload, which does the actual walk.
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
    // The chain is collected in full before a reader exists, so a damaged stream fails here and
    // not halfway through reading.
    const Status status = StreamChain(image, entry, sectors);
    if (!status.ok()) return status;
    // Streams below the cutoff live in the mini stream, so the flag tells the reader how to
    // interpret the sector numbers. Passing m_image shares ownership, which lets the reader
    // outlive this object.
    out = std::make_unique<StreamReader>(m_image, entry.size, entry.size < fmt::kMiniStreamCutoff,
                                         std::move(sectors));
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
    // Read treats a short delivery as the end of the stream and not as a failure, so the count has
    // to be compared here.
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
  // Checked here so that a path to a storage gives STG_E_FILENOTFOUND; OpenStream would answer
  // E_INVALIDARG.
  if (info.type != EntryType::Stream) return Fail(STG_E_FILENOTFOUND, "path names a storage");
  return ReadStream(info.index, out);
}

}  // namespace trelm::cfb
