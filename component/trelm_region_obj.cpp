#include "component/trelm_region_obj.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "component/interface_strings.h"
#include "component/text_box_access.h"
#include "platform/afx/module_state.h"
#include "platform/atl/free_threaded_marshaler.h"
#include "platform/bstr.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "render/draw_region.h"

using trelm::component::FindTextBox;
using trelm::component::IdFromBstr;
using trelm::component::IdToBstr;
using trelm::component::ReplaceText;
using trelm::component::TextBoxAt;
using trelm::component::TextBoxCount;
using trelm::component::TextFromBstr;
using trelm::component::TextToBstr;

namespace trelm::component {

// One method's hold on its object: the object's critical section for the whole call, and the
// mark that a method runs. The section lets the thread that holds it in again; a call that comes
// in so finds the mark set and must not go on.
class MethodCall {
 public:
  explicit MethodCall(CTrelmRegionObj& object) : m_object(object) {
    m_object.Lock();
    m_reentered = m_object.m_inMethod;
    m_object.m_inMethod = true;
  }
  ~MethodCall() {
    if (!m_reentered) m_object.m_inMethod = false;
    m_object.Unlock();
  }
  MethodCall(const MethodCall&) = delete;
  MethodCall& operator=(const MethodCall&) = delete;

  bool reentered() const { return m_reentered; }

 private:
  CTrelmRegionObj& m_object;
  bool m_reentered = false;
};

}  // namespace trelm::component

namespace {

// Holds the object's critical section while something beside the methods is read.
class CallLock {
 public:
  explicit CallLock(CTrelmRegionObj& object) : m_object(object) { m_object.Lock(); }
  ~CallLock() { m_object.Unlock(); }
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;

 private:
  CTrelmRegionObj& m_object;
};

// The frame of every method: the module-state guard, then the object's critical section, around
// the body, and the one place where an exception becomes a result. Allocation failures give
// E_OUTOFMEMORY; nothing else is expected to throw, and anything that does gives E_FAIL. A call
// made from inside another method of the same object is refused with E_FAIL before its checks.
template <class Body>
HRESULT Method(CTrelmRegionObj& object, Body&& body) noexcept {
  trelm::afx::ModuleStateGuard guard;
  try {
    trelm::component::MethodCall call(object);
    if (call.reentered()) return E_FAIL;
    return std::forward<Body>(body)();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

bool IndexValid(const CRgnRegion& region, LONG index) {
  return index >= 0 && index < TextBoxCount(region);
}

// Bytes of the image Draw writes: width x height pixels of 4 bytes, computed in 64 bits so that
// no region size can wrap it. A region without pixels needs none.
std::uint64_t ImageBytes(const CRgnRegion& region) {
  if (region.width <= 0 || region.height <= 0) return 0;
  return static_cast<std::uint64_t>(region.width) * static_cast<std::uint64_t>(region.height) * 4u;
}

}  // namespace

HRESULT CTrelmRegionObj::LoadRegion(BSTR bstrRegionName) {
  return Method(*this, [&]() -> HRESULT {
    lastLoad = {trelm::region::LoadStep::Path, E_INVALIDARG};
    if (SysStringLen(bstrRegionName) == 0) return E_INVALIDARG;
    // The path ends at the first NUL, whatever the length prefix says.
    const trelm::WideString path(trelm::UpToNul(bstrRegionName));
    if (!trelm::path::FileExists(path.c_str())) return E_INVALIDARG;
    // From here on the previous region is gone whatever happens: Load begins with a reset, and a
    // failure of any kind ends as E_FAIL with the record reset.
    try {
      region.Load(path.c_str(), &lastLoad);
    } catch (...) {
      region.Reset();
      return E_FAIL;
    }
    return region.loaded ? S_OK : E_FAIL;
  });
}

HRESULT CTrelmRegionObj::GetRegionSize(LONG* lpWidth, LONG* lpHeight) {
  return Method(*this, [&]() -> HRESULT {
    if (!lpWidth) return E_INVALIDARG;
    if (!lpHeight) return E_INVALIDARG;
    if (!region.loaded) return E_FAIL;
    *lpWidth = region.width;
    *lpHeight = region.height;
    return S_OK;
  });
}

HRESULT CTrelmRegionObj::GetTextBoxCount(LONG* lpCount) {
  return Method(*this, [&]() -> HRESULT {
    if (!lpCount) return E_INVALIDARG;
    if (!region.loaded) return E_FAIL;
    *lpCount = TextBoxCount(region);
    return S_OK;
  });
}

HRESULT CTrelmRegionObj::GetIDByIndex(LONG index, BSTR* lpTextBoxID) {
  return Method(*this, [&]() -> HRESULT {
    if (!IndexValid(region, index)) return E_INVALIDARG;
    if (!lpTextBoxID) return E_INVALIDARG;
    if (!region.loaded) return E_FAIL;
    BSTR id = IdToBstr(TextBoxAt(region, index).name);
    if (!id) return E_OUTOFMEMORY;
    *lpTextBoxID = id;
    return S_OK;
  });
}

HRESULT CTrelmRegionObj::GetCurrentTextByIndex(LONG index, BSTR* lpCurrText) {
  return Method(*this, [&]() -> HRESULT {
    if (!IndexValid(region, index)) return E_INVALIDARG;
    if (!lpCurrText) return E_INVALIDARG;
    if (!region.loaded) return E_FAIL;
    BSTR text = TextToBstr(TextBoxAt(region, index).text);
    if (!text) return E_OUTOFMEMORY;
    *lpCurrText = text;
    return S_OK;
  });
}

HRESULT CTrelmRegionObj::SetNewTextByIndex(LONG index, BSTR newText) {
  return Method(*this, [&]() -> HRESULT {
    if (!IndexValid(region, index)) return E_INVALIDARG;
    if (!region.loaded) return E_FAIL;
    ReplaceText(TextBoxAt(region, index), TextFromBstr(newText));
    return S_OK;
  });
}

HRESULT CTrelmRegionObj::GetCurrentTextByID(BSTR textBoxID, BSTR* lpCurrText) {
  return Method(*this, [&]() -> HRESULT {
    if (SysStringLen(textBoxID) == 0) return E_INVALIDARG;
    if (!lpCurrText) return E_INVALIDARG;
    if (!region.loaded) return E_FAIL;
    const CRgnObject* found = FindTextBox(region, IdFromBstr(textBoxID));
    BSTR text = TextToBstr(found ? found->text : region.emptyText);
    if (!text) return E_OUTOFMEMORY;
    *lpCurrText = text;
    return S_OK;
  });
}

HRESULT CTrelmRegionObj::SetNewTextByID(BSTR textBoxID, BSTR newText) {
  return Method(*this, [&]() -> HRESULT {
    if (SysStringLen(textBoxID) == 0) return E_INVALIDARG;
    if (!region.loaded) return E_FAIL;
    if (CRgnObject* found = FindTextBox(region, IdFromBstr(textBoxID))) {
      ReplaceText(*found, TextFromBstr(newText));
    }
    return S_OK;
  });
}

HRESULT CTrelmRegionObj::Draw(BYTE* lpBuffer, LONG size, LONG wasErased) {
  return Method(*this, [&]() -> HRESULT {
    if (!lpBuffer) return E_INVALIDARG;
    if (size <= 0) return E_INVALIDARG;
    if (!trelm::memory::IsWritable(lpBuffer, static_cast<std::size_t>(size))) return E_INVALIDARG;
    if (!region.loaded) return E_FAIL;
    // A buffer too small for the image is refused before anything is written, like the other
    // buffer faults; the test follows the loaded test because only a loaded region has a size.
    if (static_cast<std::uint64_t>(size) < ImageBytes(region)) return E_INVALIDARG;
    // A canvas the draw core cannot allocate (a negative or too large size) fails the draw as out
    // of memory; it is refused here so that the erase does not touch the buffer of a failed call.
    CanvasSize canvas;
    if (!ComputeCanvasSize(region.width, region.height, canvas)) return E_OUTOFMEMORY;
    // The draw writes every byte of the image after everything it allocates, and nothing when it
    // fails, so the erase is left to the bytes past the image: each byte of the buffer is written
    // once, and a draw that runs out of memory leaves the buffer as the host gave it. Running out
    // of memory is reported as E_OUTOFMEMORY, as for every allocation failure of a method; any
    // other failed drawing step does not change the result, and the erase then covers the whole
    // buffer, as it did when it came first.
    const HRESULT hr = DrawRegion(region, lpBuffer, fillGrid);
    if (hr == E_OUTOFMEMORY) return E_OUTOFMEMORY;
    if (wasErased != 0) {
      const std::size_t drawn = SUCCEEDED(hr) ? static_cast<std::size_t>(ImageBytes(region)) : 0;
      std::memset(lpBuffer + drawn, 0, static_cast<std::size_t>(size) - drawn);
    }
    return S_OK;
  });
}

HRESULT CTrelmRegionObj::SetFillGrid(LONG bFillGrid) {
  return Method(*this, [&]() -> HRESULT {
    fillGrid = (bFillGrid == 1);
    return S_OK;
  });
}

trelm::region::LoadDiagnosis CTrelmRegionObj::LastLoadDiagnosis() {
  CallLock lock(*this);
  return lastLoad;
}

IUnknown* CTrelmRegionObj::GetControllingUnknown() {
  if (IUnknown* outer = OuterUnknown()) return outer;
  return static_cast<ITrelmRegionObj*>(this);
}

const trelm::atl::QiEntry* CTrelmRegionObj::GetComMap() {
  using trelm::atl::QiCast;
  static const trelm::atl::QiEntry entries[] = {
    {&IID_ITrelmRegionObj, &QiCast<CTrelmRegionObj, ITrelmRegionObj>},
    {&IID_IDispatch, &QiCast<CTrelmRegionObj, IDispatch>},
#if defined(_WIN32)
    {&IID_IMarshal, &trelm::atl::QiDelegate<CTrelmRegionObj, &CTrelmRegionObj::MarshalerInner>},
#endif
    {nullptr, nullptr},
  };
  return entries;
}

HRESULT CTrelmRegionObj::FinalConstruct() {
  IUnknown* inner = nullptr;
  HRESULT hr = trelm::atl::CreateFreeThreadedMarshaler(GetControllingUnknown(), &inner);
  if (FAILED(hr)) return hr;
  marshaler.Attach(inner);
  return S_OK;
}

void CTrelmRegionObj::FinalRelease() {
  marshaler.Reset();
}
