// The storage interface on Linux, over our own compound file reader.
//
// The file is read whole into memory when it is opened and closed at once; the storages and
// streams work on that copy, which lives as long as the last of them (so, unlike the platform's,
// an element stays usable after its parent is released). No file handle stays open.
//
// Exclusive sharing (mode 0x10) is not emulated. The platform refuses a second opener while the
// root is held (STG_E_SHAREVIOLATION); here a second open succeeds. Emulating it would take an
// in-process table of open files, or advisory locks that other programs need not honour, to
// protect a copy that nothing can change anyway: what anyone does to the file after the open
// cannot reach what was read.
//
// Result codes are those of the platform's structured storage in the same situations: a missing
// file STG_E_FILENOTFOUND (opening: STG_E_PATHNOTFOUND when its directory is missing too), a file
// that is not a compound file S_FALSE from the probe and STG_E_FILEALREADYEXISTS from the open, a
// missing element or one of the other kind STG_E_FILENOTFOUND.
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "platform/cfb/compound_file.h"
#include "platform/cfb/utf8.h"
#include "platform/storage.h"

namespace trelm::storage {
namespace {

// Hands the reader's words to the caller of a failed open; running out of memory for them loses
// the words only.
void Explain(std::string* reason, const cfb::Status& status) noexcept {
  if (reason == nullptr) return;
  try {
    *reason = status.message;
  } catch (const std::bad_alloc&) {
    reason->clear();
  }
}

class CfbStream final : public Stream {
 public:
  explicit CfbStream(std::unique_ptr<cfb::StreamReader> reader) : m_reader(std::move(reader)) {}

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* delivered) override {
    std::size_t got = 0;
    if (count != 0 && buffer == nullptr) return STG_E_INVALIDPOINTER;
    const cfb::Status status = m_reader->Read(buffer, count, &got);
    if (delivered) *delivered = static_cast<std::uint32_t>(got);
    return status.code;
  }

  HRESULT Skip(std::uint32_t count) override {
    m_reader->Skip(count);
    return S_OK;
  }

 private:
  std::unique_ptr<cfb::StreamReader> m_reader;
};

class CfbStorage final : public Storage {
 public:
  CfbStorage(std::shared_ptr<const cfb::CompoundFile> file, cfb::EntryIndex entry)
      : m_file(std::move(file)), m_entry(entry) {}

  HRESULT OpenStorage(const OLECHAR* name, std::unique_ptr<Storage>& out,
                      std::string* reason) override {
    cfb::EntryInfo info;
    const HRESULT hr = FindChild(name, cfb::EntryType::Storage, info, reason);
    if (FAILED(hr)) return hr;
    try {
      out = std::make_unique<CfbStorage>(m_file, info.index);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  HRESULT OpenStream(const OLECHAR* name, std::unique_ptr<Stream>& out,
                     std::string* reason) override {
    cfb::EntryInfo info;
    HRESULT hr = FindChild(name, cfb::EntryType::Stream, info, reason);
    if (FAILED(hr)) return hr;
    std::unique_ptr<cfb::StreamReader> reader;
    const cfb::Status status = m_file->OpenStream(info.index, reader);
    if (!status.ok()) {
      Explain(reason, status);
      return status.code;
    }
    try {
      out = std::make_unique<CfbStream>(std::move(reader));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  // An element of the other kind is "not found", as the platform answers for it.
  HRESULT FindChild(const OLECHAR* name, cfb::EntryType type, cfb::EntryInfo& info,
                    std::string* reason) const {
    if (name == nullptr) return STG_E_INVALIDPOINTER;
    const cfb::Status status = m_file->Find(m_entry, std::u16string_view(name), info);
    if (!status.ok()) {
      Explain(reason, status);
      return status.code;
    }
    return info.type == type ? S_OK : STG_E_FILENOTFOUND;
  }

  std::shared_ptr<const cfb::CompoundFile> m_file;
  cfb::EntryIndex m_entry;
};

// The file system takes UTF-8; a lone surrogate cannot be written in it, so such a path names no
// file here.
// An empty path names no file, and for opening no directory either, as the platform answers.
HRESULT ToFileSystemPath(const OLECHAR* path, HRESULT whenEmpty, std::string& out) {
  if (path == nullptr) return STG_E_INVALIDPOINTER;
  const std::u16string_view text(path);
  if (text.empty()) return whenEmpty;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return STG_E_FILENOTFOUND;
    }
  }
  out = cfb::Utf16ToUtf8(text);
  return S_OK;
}

}  // namespace

HRESULT IsStorageFile(const OLECHAR* path) {
  try {
    std::string fsPath;
    const HRESULT hr = ToFileSystemPath(path, STG_E_FILENOTFOUND, fsPath);
    if (FAILED(hr)) return hr;
    return cfb::CompoundFile::ProbeFile(fsPath);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT OpenStorageFile(const OLECHAR* path, std::unique_ptr<Storage>& out, std::string* reason) {
  try {
    std::string fsPath;
    const HRESULT hr = ToFileSystemPath(path, STG_E_PATHNOTFOUND, fsPath);
    if (FAILED(hr)) return hr;
    std::unique_ptr<cfb::CompoundFile> file;
    const cfb::Status status = cfb::CompoundFile::OpenFile(fsPath, file);
    if (!status.ok()) {
      Explain(reason, status);
      return status.code;
    }
    out = std::make_unique<CfbStorage>(std::shared_ptr<const cfb::CompoundFile>(std::move(file)),
                                       cfb::kRootEntry);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace trelm::storage
