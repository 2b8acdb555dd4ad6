// The C interface of trelm.h over the component object: every call is one or a few calls of
// ITrelmRegionObj, with UTF-8 turned into BSTRs and back, the component's results turned into
// trelm_results, and the rows of the image laid out as the host asks.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "component/trelm_region_obj.h"
#include "hosts/c/engine_choice.h"
#include "hosts/c/host_engine.h"
#include "hosts/c/include/trelm/trelm.h"
#include "hosts/c/results.h"
#include "platform/bstr.h"
#include "platform/cfb/utf8.h"
#include "platform/com_ptr.h"
#include "platform/hresult_text.h"

using trelm::hosts::Fail;

struct trelm_region {
  trelm::ComPtr<ITrelmRegionObj> object;
  bool fillGrid = false;
  std::vector<BYTE> image;  // the component's bottom-up image, when the host's layout differs
  // Calls on one region are serialised; a call from inside the region's own render engine (on
  // the thread that holds it) is refused instead of waiting for itself.
  std::mutex mutex;
  std::atomic<std::thread::id> owner{};
};

namespace {

// Holds a region for one call.
class RegionCall {
 public:
  explicit RegionCall(trelm_region* region) : m_region(region) {
    if (!region) return;
    if (region->owner == std::this_thread::get_id()) return;  // re-entered: refused
    region->mutex.lock();
    region->owner = std::this_thread::get_id();
    m_held = true;
  }
  ~RegionCall() {
    if (!m_held) return;
    m_region->owner = std::thread::id();
    m_region->mutex.unlock();
  }
  RegionCall(const RegionCall&) = delete;
  RegionCall& operator=(const RegionCall&) = delete;

  // TRELM_OK when the call may go on.
  trelm_result status() const {
    if (!m_region) return Fail(TRELM_E_INVALID_ARGUMENT, "the region is NULL");
    if (!m_held) return Fail(TRELM_E_BUSY);
    return TRELM_OK;
  }

 private:
  trelm_region* m_region;
  bool m_held = false;
};

// The component's answer to a call that passed the library's own checks.
trelm_result FromComponent(HRESULT hr) {
  if (SUCCEEDED(hr)) return TRELM_OK;
  if (hr == E_OUTOFMEMORY) return Fail(TRELM_E_OUT_OF_MEMORY);
  return Fail(TRELM_E_FAILED,
              std::string(trelm_strerror(TRELM_E_FAILED)) + " (" + trelm::HresultText(hr) + ")");
}

// A BSTR of UTF-8 text: nothing when the text is not UTF-8 (`result` says so) or memory runs out.
std::optional<trelm::Bstr> ToBstr(const char* utf8, const char* what, trelm_result& result) {
  const std::optional<std::u16string> wide = trelm::cfb::Utf8ToUtf16(utf8 ? utf8 : "");
  if (!wide) {
    result = Fail(TRELM_E_INVALID_UTF8, std::string(what) + " is not valid UTF-8");
    return std::nullopt;
  }
  if (wide->size() > 0x7FFFFFFF) {  // more than a BSTR's length can count
    result = Fail(TRELM_E_OUT_OF_MEMORY, std::string(what) + " is too long");
    return std::nullopt;
  }
  BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide->data()),
                             static_cast<UINT>(wide->size()));
  if (!b) {
    result = Fail(TRELM_E_OUT_OF_MEMORY);
    return std::nullopt;
  }
  result = TRELM_OK;
  return trelm::Bstr(b);
}

std::u16string Wide(BSTR b) {
  return std::u16string(b ? reinterpret_cast<const char16_t*>(b) : u"", SysStringLen(b));
}

// A string handed out: UTF-8, NUL-terminated, on the C heap (trelm_free).
trelm_result HandOut(BSTR owned, char** out) {
  const trelm::Bstr text(owned);
  const std::string utf8 = trelm::cfb::Utf16ToUtf8(Wide(owned));
  char* copy = static_cast<char*>(std::malloc(utf8.size() + 1));
  if (!copy) return Fail(TRELM_E_OUT_OF_MEMORY);
  std::memcpy(copy, utf8.c_str(), utf8.size() + 1);
  *out = copy;
  return TRELM_OK;
}

trelm_result Count(trelm_region* region, LONG& count) {
  return FromComponent(region->object->GetTextBoxCount(&count));
}

trelm_result Index(trelm_region* region, std::size_t index, LONG& out) {
  LONG count = 0;
  if (const trelm_result r = Count(region, count)) return r;
  if (index >= static_cast<std::size_t>(count)) {
    return Fail(TRELM_E_NO_TEXT_BOX, "no text box " + std::to_string(index) + " (the region has " +
                                         std::to_string(count) + ")");
  }
  out = static_cast<LONG>(index);
  return TRELM_OK;
}

// The number of the first text box whose ID is `id`. The component finds text boxes by ID too,
// but answers an ID that none has like any other; the library tells the host.
trelm_result FindById(trelm_region* region, const char* id, LONG& out) {
  if (!id) return Fail(TRELM_E_INVALID_ARGUMENT, "the text box ID is NULL");
  const std::optional<std::u16string> wanted = trelm::cfb::Utf8ToUtf16(id);
  if (!wanted) return Fail(TRELM_E_INVALID_UTF8, "the text box ID is not valid UTF-8");
  LONG count = 0;
  if (const trelm_result r = Count(region, count)) return r;
  for (LONG i = 0; i < count; ++i) {
    BSTR name = nullptr;
    if (const trelm_result r = FromComponent(region->object->GetIDByIndex(i, &name))) return r;
    const trelm::Bstr owned(name);
    if (Wide(name) == *wanted) {
      out = i;
      return TRELM_OK;
    }
  }
  return Fail(TRELM_E_NO_TEXT_BOX, std::string("no text box has the ID \"") + id + "\"");
}

template <class Body>
trelm_result Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Fail(TRELM_E_OUT_OF_MEMORY);
  } catch (...) {
    return Fail(TRELM_E_FAILED);
  }
}

// A call on a region, guarded: serialised with the region's other calls, and refused for a null
// region or one re-entered from a call of its own thread.
template <class Body>
trelm_result OnRegion(trelm_region* region, Body&& body) noexcept {
  return Guarded([&] {
    const RegionCall call(region);
    if (const trelm_result r = call.status()) return r;
    return body();
  });
}

// The current text of the text box at the component's index `i`, handed out in `*text`.
trelm_result HandOutCurrentText(trelm_region* region, LONG i, char** text) {
  BSTR current = nullptr;
  if (const trelm_result r = FromComponent(region->object->GetCurrentTextByIndex(i, &current))) {
    return r;
  }
  return HandOut(current, text);
}

trelm_result Open(const char* path, const trelm_engine* engine, trelm_region** out) {
  // The host's engine is wrapped first, so that its release is called on every path below.
  trelm::ComPtr<IRenderEngine> wrapped;
  if (engine) {
    IRenderEngine* e = trelm::hosts::WrapHostEngine(*engine);
    if (!e) {
      if (engine->release) engine->release(engine->context);
      return Fail(TRELM_E_OUT_OF_MEMORY);
    }
    wrapped.Attach(e);
  }
  if (!out) return Fail(TRELM_E_INVALID_ARGUMENT, "the region pointer is NULL");
  if (!path || !*path) return Fail(TRELM_E_INVALID_ARGUMENT, "the path is NULL or empty");
  trelm_result result = TRELM_OK;
  std::optional<trelm::Bstr> bstrPath = ToBstr(path, "the path", result);
  if (!bstrPath) return result;
  if (FAILED(trelm::hosts::InstallEngineChoice())) return Fail(TRELM_E_OUT_OF_MEMORY);

  auto* region = new (std::nothrow) trelm_region();
  if (!region) return Fail(TRELM_E_OUT_OF_MEMORY);
  std::unique_ptr<trelm_region> owned(region);
  HRESULT hr = CTrelmRegionObj::CreatorClass::CreateInstance(
      nullptr, IID_ITrelmRegionObj,
      reinterpret_cast<void**>(region->object.ReleaseAndGetAddressOf()));
  if (FAILED(hr)) return FromComponent(hr);
  {
    const trelm::hosts::ScopedLoadEngine chosen(wrapped.Get());
    wrapped.Reset();  // the load takes its own reference, or none when it fails
    hr = region->object->LoadRegion(bstrPath->get());
  }
  if (hr == E_OUTOFMEMORY) return Fail(TRELM_E_OUT_OF_MEMORY);
  if (FAILED(hr)) {
    // The component's own answer is E_INVALIDARG or E_FAIL; the object knows why.
    auto* impl = static_cast<CTrelmRegionObj*>(region->object.Get());
    const trelm_result code = trelm::hosts::FailLoad(impl->LastLoadDiagnosis());
    return Fail(code, std::string(path) + ": " + trelm_last_error_message());
  }
  *out = owned.release();
  return TRELM_OK;
}

}  // namespace

extern "C" {

void trelm_free(void* pointer) {
  std::free(pointer);
}

trelm_result trelm_open(const char* path, trelm_region** region) {
  return Guarded([&] { return Open(path, nullptr, region); });
}

trelm_result trelm_open_with_engine(const char* path, const trelm_engine* engine,
                                    trelm_region** region) {
  if (!engine) return Fail(TRELM_E_INVALID_ARGUMENT, "the engine is NULL");
  return Guarded([&] { return Open(path, engine, region); });
}

void trelm_close(trelm_region* region) {
  delete region;
}

trelm_result trelm_get_size(trelm_region* region, int32_t* width, int32_t* height) {
  return OnRegion(region, [&] {
    if (!width || !height) return Fail(TRELM_E_INVALID_ARGUMENT, "a size pointer is NULL");
    LONG w = 0, h = 0;
    if (const trelm_result r = FromComponent(region->object->GetRegionSize(&w, &h))) return r;
    *width = w;
    *height = h;
    return TRELM_OK;
  });
}

trelm_result trelm_text_count(trelm_region* region, size_t* count) {
  return OnRegion(region, [&] {
    if (!count) return Fail(TRELM_E_INVALID_ARGUMENT, "the count pointer is NULL");
    LONG n = 0;
    if (const trelm_result r = Count(region, n)) return r;
    *count = static_cast<std::size_t>(n);
    return TRELM_OK;
  });
}

trelm_result trelm_text_id(trelm_region* region, size_t index, char** id) {
  return OnRegion(region, [&] {
    if (!id) return Fail(TRELM_E_INVALID_ARGUMENT, "the ID pointer is NULL");
    LONG i = 0;
    if (const trelm_result r = Index(region, index, i)) return r;
    BSTR name = nullptr;
    if (const trelm_result r = FromComponent(region->object->GetIDByIndex(i, &name))) return r;
    return HandOut(name, id);
  });
}

trelm_result trelm_get_text(trelm_region* region, size_t index, char** text) {
  return OnRegion(region, [&] {
    if (!text) return Fail(TRELM_E_INVALID_ARGUMENT, "the text pointer is NULL");
    LONG i = 0;
    if (const trelm_result r = Index(region, index, i)) return r;
    return HandOutCurrentText(region, i, text);
  });
}

trelm_result trelm_get_text_by_id(trelm_region* region, const char* id, char** text) {
  return OnRegion(region, [&] {
    if (!text) return Fail(TRELM_E_INVALID_ARGUMENT, "the text pointer is NULL");
    LONG i = 0;
    if (const trelm_result r = FindById(region, id, i)) return r;
    return HandOutCurrentText(region, i, text);
  });
}

trelm_result trelm_set_text(trelm_region* region, size_t index, const char* text) {
  return OnRegion(region, [&] {
    trelm_result result = TRELM_OK;
    const std::optional<trelm::Bstr> b = ToBstr(text, "the text", result);
    if (!b) return result;
    LONG i = 0;
    if (const trelm_result r = Index(region, index, i)) return r;
    return FromComponent(region->object->SetNewTextByIndex(i, b->get()));
  });
}

trelm_result trelm_set_text_by_id(trelm_region* region, const char* id, const char* text) {
  return OnRegion(region, [&] {
    trelm_result result = TRELM_OK;
    const std::optional<trelm::Bstr> b = ToBstr(text, "the text", result);
    if (!b) return result;
    LONG i = 0;
    if (const trelm_result r = FindById(region, id, i)) return r;
    return FromComponent(region->object->SetNewTextByIndex(i, b->get()));
  });
}

trelm_result trelm_set_fill_grid(trelm_region* region, int on) {
  return OnRegion(region, [&] {
    if (const trelm_result r = FromComponent(region->object->SetFillGrid(on ? 1 : 0))) return r;
    region->fillGrid = on != 0;
    return TRELM_OK;
  });
}

trelm_result trelm_get_fill_grid(trelm_region* region, int* on) {
  return OnRegion(region, [&] {
    if (!on) return Fail(TRELM_E_INVALID_ARGUMENT, "the flag pointer is NULL");
    *on = region->fillGrid ? 1 : 0;
    return TRELM_OK;
  });
}

trelm_result trelm_draw(trelm_region* region, uint8_t* buffer, size_t buffer_size, size_t stride,
                        trelm_row_order order) {
  return OnRegion(region, [&] {
    if (!buffer) return Fail(TRELM_E_INVALID_ARGUMENT, "the buffer is NULL");
    if (order != TRELM_ROWS_BOTTOM_UP && order != TRELM_ROWS_TOP_DOWN) {
      return Fail(TRELM_E_INVALID_ARGUMENT, "unknown row order");
    }
    LONG width = 0, height = 0;
    if (const trelm_result r = FromComponent(region->object->GetRegionSize(&width, &height))) {
      return r;
    }
    if (width <= 0 || height <= 0) return TRELM_OK;  // no pixels to write
    const std::uint64_t row = static_cast<std::uint64_t>(width) * 4;
    const std::uint64_t image = row * static_cast<std::uint64_t>(height);
    if (stride < row) {
      return Fail(TRELM_E_BAD_STRIDE, "the stride is " + std::to_string(stride) +
                                          " bytes, a row of the image " + std::to_string(row));
    }
    // The product below cannot wrap: the stride is checked against what 64 bits hold first.
    const std::uint64_t rows = static_cast<std::uint64_t>(height) - 1;
    if (rows != 0 && stride > (std::numeric_limits<std::uint64_t>::max() - row) / rows) {
      return Fail(TRELM_E_BUFFER_TOO_SMALL);
    }
    const std::uint64_t needed = static_cast<std::uint64_t>(stride) * rows + row;
    if (buffer_size < needed) {
      return Fail(TRELM_E_BUFFER_TOO_SMALL, "the buffer holds " + std::to_string(buffer_size) +
                                                " bytes, the image needs " +
                                                std::to_string(needed) + " at that stride");
    }
    if (image > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max())) {
      return Fail(TRELM_E_OUT_OF_MEMORY, "the region is too large to draw");
    }
    // The component writes the image bottom-up and packed: straight into the host's buffer when
    // that is its layout, through the region's own image otherwise.
    if (order == TRELM_ROWS_BOTTOM_UP && stride == row) {
      return FromComponent(region->object->Draw(buffer, static_cast<LONG>(image), 0));
    }
    region->image.resize(static_cast<std::size_t>(image));
    if (const trelm_result r = FromComponent(
            region->object->Draw(region->image.data(), static_cast<LONG>(image), 0))) {
      return r;
    }
    for (LONG y = 0; y < height; ++y) {
      const LONG source = order == TRELM_ROWS_BOTTOM_UP ? y : height - 1 - y;
      std::memcpy(buffer + static_cast<std::size_t>(y) * stride,
                  region->image.data() + static_cast<std::size_t>(source) * row,
                  static_cast<std::size_t>(row));
    }
    return TRELM_OK;
  });
}

}  // extern "C"
