// Read-only access to compound files, as the region load needs it: open the root, open a storage
// and streams by name, read sequentially, move forward. Every storage and stream is opened
// direct, read-only, share-exclusive (mode 0x10). On Windows this binds to OLE structured storage;
// on Linux to our own compound file reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/com_types.h"

namespace trelm::storage {

class Stream {
 public:
  virtual ~Stream() = default;
  // Reads up to `count` bytes; `*delivered` receives the number that arrived (fewer at the end of
  // the stream, which is not an error). A failure code means the read itself failed.
  virtual HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* delivered) = 0;
  // Moves the position `count` bytes forward from where it is. Moving past the end succeeds, as a
  // seek does; the next read then delivers nothing.
  virtual HRESULT Skip(std::uint32_t count) = 0;

  // Readers that make many small reads take them from the bytes a stream already holds ahead of
  // its position, without a call through the table: when all `count` bytes are held, ReadAhead
  // copies them and SkipAhead passes them, both moving the position and returning true;
  // otherwise they change nothing and return false, and the caller reads or skips as usual.
  // The bytes are those Read would deliver.
  bool ReadAhead(void* buffer, std::uint32_t count) {
    if (count > Ahead()) return false;
    if (count != 0) std::memcpy(buffer, m_ahead, count);
    m_ahead += count;
    return true;
  }
  bool SkipAhead(std::uint32_t count) {
    if (count > Ahead()) return false;
    m_ahead += count;
    return true;
  }

 protected:
  std::size_t Ahead() const { return static_cast<std::size_t>(m_aheadEnd - m_ahead); }

  // A stream that reads ahead keeps here the bytes that follow its position; others leave the
  // range empty.
  const std::uint8_t* m_ahead = nullptr;
  const std::uint8_t* m_aheadEnd = nullptr;
};

// The opens below take an optional `reason`: on a failure it receives what is wrong, in a few
// words, where the binding knows more than its code says (the Linux reader names the field and
// its value: "byte order 0xFEFF, expected 0xFFFE"); it is left empty where the code is all there
// is, as with the platform's structured storage. The words are for people, never for decisions:
// the code is the result.
class Storage {
 public:
  virtual ~Storage() = default;
  virtual HRESULT OpenStorage(const OLECHAR* name, std::unique_ptr<Storage>& out,
                              std::string* reason = nullptr) = 0;
  virtual HRESULT OpenStream(const OLECHAR* name, std::unique_ptr<Stream>& out,
                             std::string* reason = nullptr) = 0;
};

// S_OK when the file at `path` is a compound file, S_FALSE when it is not, else a failure code.
HRESULT IsStorageFile(const OLECHAR* path);

// Opens the root storage of the compound file at `path`.
HRESULT OpenStorageFile(const OLECHAR* path, std::unique_ptr<Storage>& out,
                        std::string* reason = nullptr);

}  // namespace trelm::storage
