#include "region/region.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/bstr.h"
#include "platform/codepage.h"
#include "platform/com_runtime.h"
#include "platform/path.h"
#include "platform/storage.h"
#include "region/buffered_stream.h"
#include "region/record_reader.h"
#include "region/record_tags.h"

using trelm::region::RecordHeader;
using trelm::region::RecordReader;
namespace tags = trelm::region::tags;

namespace {

constexpr char kObjectListSignature[] = "Object List (c) Firm Velmark";

const OLECHAR kRegionStorage[] = OLESTR("Region Storage");
const OLECHAR kWindowStream[] = OLESTR("Region Window Stream");
const OLECHAR kRegionStream[] = OLESTR("Region Stream");
const OLECHAR kObjectStream[] = OLESTR("Manager Object Stream");
const OLECHAR kTreeStream[] = OLESTR("Manager Tree Stream");

// Puts words into the diagnosis; running out of memory for them loses the words only.
void Explain(trelm::region::LoadDiagnosis& diagnosis, const char* words) noexcept {
  try {
    diagnosis.detail = words;
  } catch (const std::bad_alloc&) {
    diagnosis.detail.clear();
  }
}

}  // namespace

CRgnRegion::~CRgnRegion() {
  Reset();
}

trelm::region::Allocator trelm::region::AllocatorFor(const CRgnRegion* region) {
  return region != nullptr ? Allocator(&region->m_memory) : Allocator();
}

void CRgnRegion::Reset() {
  Empty();
  // An empty record holds no memory.
  groups.shrink_to_fit();
  objects.shrink_to_fit();
  textBoxes.shrink_to_fit();
  m_firstById = {};
  m_memory.Release();
}

void CRgnRegion::Empty() {
  groups.clear();
  objects.clear();
  // Nothing drawn from the pool is left.
  m_memory.Recycle();
  textBoxes.clear();
  m_firstById.Clear();
  m_indexedCount = 0;
  // ComPtr::Reset nulls the field before it releases the reference.
  engine.Reset();
  loaded = false;
}

void CRgnRegion::FitMemory() {
  m_memory.Trim();
  // Room left by a larger document before is handed back when it is more than the growth of the
  // arrays would leave.
  const auto fit = [](auto& array) {
    if (array.capacity() / 2 > array.size()) array.shrink_to_fit();
  };
  fit(groups);
  fit(objects);
  fit(textBoxes);
}

void CRgnRegion::SyncIndex() const {
  if (m_indexedCount == objects.size()) return;
  if (m_indexedCount > objects.size()) {
    m_firstById.Clear();
    m_indexedCount = 0;
  }
  for (; m_indexedCount < objects.size(); ++m_indexedCount) {
    m_firstById.Insert(objects[m_indexedCount].id, m_indexedCount);  // keeps the first
  }
}

const CRgnObject* CRgnRegion::FindObjectById(std::int32_t key) const {
  SyncIndex();
  std::size_t position = m_firstById.Find(key);
  if (position == trelm::region::ObjectIdIndex::kNone) return nullptr;
  if (position >= objects.size() || objects[position].id != key) {
    // The indexed object no longer has that id: the array was changed behind the index.
    m_firstById.Clear();
    m_indexedCount = 0;
    SyncIndex();
    position = m_firstById.Find(key);
    if (position == trelm::region::ObjectIdIndex::kNone) return nullptr;
  }
  return &objects[position];
}

CRgnObject* CRgnRegion::FindObjectById(std::int32_t key) {
  return const_cast<CRgnObject*>(std::as_const(*this).FindObjectById(key));
}

void CRgnRegion::AppendObject(CRgnObject&& object) {
  SyncIndex();
  const bool textBox = object.type == kRgnTextBox;
  objects.push_back(std::move(object));
  const std::size_t position = objects.size() - 1;
  m_firstById.Insert(objects[position].id, position);
  m_indexedCount = objects.size();
  if (textBox) textBoxes.push_back(static_cast<std::int32_t>(position));
}

HRESULT CRgnRegion::ReadWindowStream(trelm::storage::Stream* stream) {
  RecordReader reader(stream);
  for (;;) {
    RecordHeader header;
    // At the top level a header that cannot be read whole ends the stream.
    if (FAILED(reader.ReadHeader(header))) return S_OK;
    HRESULT hr;
    switch (header.tag) {
      case tags::kWindowString:
        hr = reader.ReadAnsiString(header.length, windowString);
        break;
      case tags::kWindowBlock: {
        BYTE block[16];  // 16 bytes whatever the record declares
        hr = reader.ReadExact(block, sizeof block);
        if (SUCCEEDED(hr)) std::memcpy(windowBlock, block, sizeof block);
        break;
      }
      default:
        hr = reader.Skip(header.length);
        break;
    }
    if (FAILED(hr)) return hr;
  }
}

HRESULT CRgnRegion::ReadRegionStream(trelm::storage::Stream* stream) {
  RecordReader reader(stream);
  for (;;) {
    RecordHeader header;
    if (FAILED(reader.ReadHeader(header))) return S_OK;
    HRESULT hr;
    switch (header.tag) {
      case tags::kBackgroundColor:
        hr = reader.ReadUInt32(backgroundColor);
        break;
      case tags::kEffectFile: {
        std::string name;
        hr = reader.ReadAnsiString(header.length, name);
        if (FAILED(hr)) break;
        if (name.empty()) {
          effectPath.clear();
        } else {
          // Joined as PathCombineW would into a buffer of MAX_PATH characters, in the thread's
          // code page both ways.
          const trelm::WideString joined =
              trelm::path::Combine(directory, trelm::codepage::ThreadAnsiToWide(name));
          effectPath = trelm::codepage::WideToThreadAnsi(joined);
        }
        break;
      }
      case tags::kWidth:
        hr = reader.ReadInt32(width);
        break;
      case tags::kHeight:
        hr = reader.ReadInt32(height);
        break;
      case tags::kEffectMode:
        hr = reader.ReadUInt32(effectMode);
        break;
      default:
        hr = reader.Skip(header.length);
        break;
    }
    if (FAILED(hr)) return hr;
  }
}

HRESULT CRgnRegion::ReadObjectStream(trelm::storage::Stream* stream) {
  RecordReader reader(stream);
  RecordHeader header;
  // Whatever comes before the container is passed over; a stream without it ends in a short read.
  for (;;) {
    HRESULT hr = reader.ReadHeader(header);
    if (FAILED(hr)) return hr;
    if (header.tag == tags::kObjectList) break;
    hr = reader.Skip(header.length);
    if (FAILED(hr)) return hr;
  }
  std::int64_t left = header.length;  // the container's count; its records follow at once

  RecordHeader signatureHeader;
  HRESULT hr = reader.ReadHeader(signatureHeader);
  if (FAILED(hr)) return hr;
  if (signatureHeader.tag != tags::kSignature) return E_FAIL;
  left -= 8;
  std::string signature;
  hr = reader.ReadAnsiString(signatureHeader.length, signature);
  if (FAILED(hr)) return hr;
  left -= signatureHeader.length;
  if (signature != kObjectListSignature) return E_FAIL;
  return ReadObjectList(stream, left);
}

HRESULT CRgnRegion::ReadObjectList(trelm::storage::Stream* stream, std::int64_t left) {
  RecordReader reader(stream);
  while (left > 0) {
    RecordHeader header;
    HRESULT hr = reader.ReadHeader(header);
    if (FAILED(hr)) return hr;
    left -= 8;
    if (header.length == 0) return E_FAIL;
    if (header.tag == tags::kObject) {
      CRgnObjectHolder object;
      hr = ReadObjectRecord(this, stream, header.length, object);
      if (FAILED(hr)) return hr;  // the object made is destroyed with its holder
      // The stored element is a CRgnObject made from the object read; moving it gives the same
      // element as a copy would.
      AppendObject(std::move(*object));
    } else {
      hr = reader.Skip(header.length);
      if (FAILED(hr)) return hr;
    }
    left -= header.length;
  }
  return S_OK;
}

HRESULT CRgnRegion::LoadSteps(const OLECHAR* path, trelm::region::LoadDiagnosis& diagnosis) {
  using trelm::region::LoadStep;
  diagnosis.step = LoadStep::Path;  // taking the path apart: its copy and its directory
  const trelm::WideString pathText(trelm::UpToNul(path));

  directory = pathText;
  trelm::path::RemoveFileSpec(directory);

  // The render engine: created in any server context, put into its running state, asked for its
  // interface. The IUnknown is released on every path by its holder.
  diagnosis.step = LoadStep::Engine;
  {
    trelm::ComPtr<IUnknown> unknown;
    HRESULT hr =
        trelm::com::CreateInstance(CLSID_RenderEngine, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    if (!unknown) return E_POINTER;
    hr = trelm::com::Run(unknown.Get());
    if (FAILED(hr)) return hr;
    hr = unknown->QueryInterface(IID_IRenderEngine,
                                 reinterpret_cast<void**>(engine.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
      engine.Detach();  // a failed query leaves no reference, whatever it wrote
      return hr;
    }
    if (!engine) return E_POINTER;
  }

  diagnosis.step = LoadStep::EngineFile;
  {
    trelm::Bstr bstrPath(SysAllocStringLen(pathText.data(), static_cast<UINT>(pathText.size())));
    if (!bstrPath) {
      diagnosis.allocationFailed = true;
      return E_OUTOFMEMORY;
    }
    const HRESULT hr = engine->SetRegionFile(bstrPath.get());
    if (FAILED(hr)) return hr;
  }

  // "Not a compound file" is no failure here: the open below then fails with its own code.
  diagnosis.step = LoadStep::File;
  HRESULT hr = trelm::storage::IsStorageFile(pathText.c_str());
  if (FAILED(hr)) {
    // The probe finds no file where something else exists.
    if ((hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND) &&
        trelm::path::FileExists(pathText.c_str())) {
      Explain(diagnosis, "the path names a directory");
    }
    return hr;
  }
  const bool signature = hr == S_OK;

  std::string reason;  // what the storage says of a failed open, beyond its code
  std::unique_ptr<trelm::storage::Storage> root;
  hr = trelm::storage::OpenStorageFile(pathText.c_str(), root, &reason);
  if (FAILED(hr)) {
    // Without the signature there is nothing more to say than that.
    if (signature) diagnosis.detail = std::move(reason);  // a move: nothing to allocate
    return hr;
  }
  if (!root) return E_POINTER;

  std::unique_ptr<trelm::storage::Storage> regionStorage;
  diagnosis.step = LoadStep::RegionStorage;
  hr = root->OpenStorage(kRegionStorage, regionStorage, &reason);
  if (FAILED(hr)) {
    diagnosis.detail = std::move(reason);
    return hr;
  }
  if (!regionStorage) return E_POINTER;

  using StreamStep = HRESULT (*)(CRgnRegion&, trelm::storage::Stream*);
  static constexpr struct {
    const OLECHAR* name;
    StreamStep read;
  } kSteps[] = {
      {kWindowStream,
       [](CRgnRegion& r, trelm::storage::Stream* s) { return r.ReadWindowStream(s); }},
      {kRegionStream,
       [](CRgnRegion& r, trelm::storage::Stream* s) { return r.ReadRegionStream(s); }},
      {kObjectStream,
       [](CRgnRegion& r, trelm::storage::Stream* s) { return r.ReadObjectStream(s); }},
      {kTreeStream, [](CRgnRegion& r, trelm::storage::Stream* s) { return ReadTreeStream(r, s); }},
  };
  for (const auto& step : kSteps) {
    // Each stream is opened just before it is read and released before the next one is opened.
    std::unique_ptr<trelm::storage::Stream> stream;
    diagnosis.step = LoadStep::OpenStream;
    diagnosis.stream = step.name;
    hr = regionStorage->OpenStream(step.name, stream, &reason);
    if (FAILED(hr)) {
      diagnosis.detail = std::move(reason);
      return hr;
    }
    if (!stream) return E_POINTER;
    trelm::region::BufferedStream buffered(stream.get());
    diagnosis.step = LoadStep::ReadStream;
    hr = step.read(*this, &buffered);
    if (FAILED(hr)) {
      // A short read is placed where it began, inside the record it was to read; a refused
      // record where the reader stood. The readers answer a failed read as a short one: the
      // stream's own failure is kept beside.
      diagnosis.offset = hr == RGN_E_SHORTREAD ? buffered.ShortReadAt() : buffered.Position();
      diagnosis.readFailure = buffered.InnerFailure();
      return hr;
    }
  }
  FilterTextBoxes(*this);
  diagnosis = {};

  regionStorage.reset();
  loaded = true;
  root.reset();
  return S_OK;
}

HRESULT CRgnRegion::Load(const OLECHAR* path, trelm::region::LoadDiagnosis* diagnosis) {
  // Emptied as by Reset, but the memory of the document before is kept for this one.
  Empty();
  trelm::region::LoadDiagnosis local;
  trelm::region::LoadDiagnosis& d = diagnosis ? *diagnosis : local;
  d = {};
  HRESULT hr;
  try {
    hr = LoadSteps(path, d);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
    d.allocationFailed = true;
  } catch (...) {
    hr = E_FAIL;
  }
  d.code = hr;
  // Streams and storages were released on the way out of LoadSteps; what was read is discarded.
  if (FAILED(hr)) {
    Reset();
  } else {
    FitMemory();
  }
  return hr;
}
