// The storage interface over OLE structured storage. Every element is opened direct, read-only,
// share-exclusive; the root with no priority storage and no exclusion list.
#include "platform/storage.h"

#include <new>

namespace trelm::storage {

namespace {

constexpr DWORD kMode = STGM_DIRECT | STGM_READ | STGM_SHARE_EXCLUSIVE;  // 0x10
static_assert(kMode == 0x10);

class OleStream final : public Stream {
 public:
  explicit OleStream(IStream* stream) : m_stream(stream) {}
  OleStream(const OleStream&) = delete;
  OleStream& operator=(const OleStream&) = delete;
  ~OleStream() override { m_stream->Release(); }

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* delivered) override {
    ULONG got = 0;
    const HRESULT hr = m_stream->Read(buffer, count, &got);
    if (delivered) *delivered = got;
    return hr;
  }

  HRESULT Skip(std::uint32_t count) override {
    LARGE_INTEGER move;
    move.QuadPart = count;
    return m_stream->Seek(move, STREAM_SEEK_CUR, nullptr);
  }

 private:
  IStream* m_stream;  // one reference, ours
};

class OleStorage final : public Storage {
 public:
  explicit OleStorage(IStorage* storage) : m_storage(storage) {}
  OleStorage(const OleStorage&) = delete;
  OleStorage& operator=(const OleStorage&) = delete;
  ~OleStorage() override { m_storage->Release(); }

  // The platform gives codes only: `reason` stays as it is.
  HRESULT OpenStorage(const OLECHAR* name, std::unique_ptr<Storage>& out,
                      std::string* reason) override;
  HRESULT OpenStream(const OLECHAR* name, std::unique_ptr<Stream>& out,
                     std::string* reason) override;

 private:
  IStorage* m_storage;  // one reference, ours
};

// Hands `element`'s reference to a new wrapper in `out`; releases it when the wrapper cannot be
// made.
template <typename Wrapper, typename Interface, typename Base>
HRESULT Wrap(Interface* element, std::unique_ptr<Base>& out) {
  Wrapper* wrapper = new (std::nothrow) Wrapper(element);
  if (!wrapper) {
    element->Release();
    return E_OUTOFMEMORY;
  }
  out.reset(wrapper);
  return S_OK;
}

HRESULT OleStorage::OpenStorage(const OLECHAR* name, std::unique_ptr<Storage>& out, std::string*) {
  out.reset();
  IStorage* storage = nullptr;
  const HRESULT hr = m_storage->OpenStorage(name, nullptr, kMode, nullptr, 0, &storage);
  if (FAILED(hr)) return hr;
  if (!storage) return E_POINTER;
  return Wrap<OleStorage>(storage, out);
}

HRESULT OleStorage::OpenStream(const OLECHAR* name, std::unique_ptr<Stream>& out, std::string*) {
  out.reset();
  IStream* stream = nullptr;
  const HRESULT hr = m_storage->OpenStream(name, nullptr, kMode, 0, &stream);
  if (FAILED(hr)) return hr;
  if (!stream) return E_POINTER;
  return Wrap<OleStream>(stream, out);
}

}  // namespace

HRESULT IsStorageFile(const OLECHAR* path) {
  return StgIsStorageFile(path);
}

HRESULT OpenStorageFile(const OLECHAR* path, std::unique_ptr<Storage>& out, std::string*) {
  out.reset();
  IStorage* storage = nullptr;
  const HRESULT hr = StgOpenStorage(path, nullptr, kMode, nullptr, 0, &storage);
  if (FAILED(hr)) return hr;
  if (!storage) return E_POINTER;
  return Wrap<OleStorage>(storage, out);
}

}  // namespace trelm::storage
