// Fuzz target fuzz-load: arbitrary bytes as a region file through the whole path a host takes:
// LoadRegion (the compound file reader, then every stream reader), the text box list, a text
// replacement and a Draw into a buffer of the image's size. Regions whose image exceeds a pixel
// budget are not drawn, so that the fuzzer does not spend its time filling large canvases.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "component/trelm_region_obj.h"
#include "fuzz/fuzz_check.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "tests/hardening/painting_engine.h"
#include "tests/hardening/temp_file.h"

namespace {

constexpr std::int64_t kPixelBudget = 1 << 16;

using trelm::Bstr;
using trelm::ComPtr;

bool SameText(BSTR a, BSTR b) {
  const UINT n = SysStringLen(a);
  return n == SysStringLen(b) && (n == 0 || std::memcmp(a, b, n * sizeof(OLECHAR)) == 0);
}

void ExerciseLoaded(ITrelmRegionObj* obj, std::uint8_t choice) {
  LONG count = -1;
  FUZZ_CHECK(obj->GetTextBoxCount(&count) == S_OK);
  FUZZ_CHECK(count >= 0);
  for (LONG i = 0; i < count && i < 64; ++i) {
    BSTR id = nullptr;
    BSTR text = nullptr;
    FUZZ_CHECK(obj->GetIDByIndex(i, &id) == S_OK);
    FUZZ_CHECK(obj->GetCurrentTextByIndex(i, &text) == S_OK);
    Bstr idHolder(id);
    Bstr textHolder(text);
    if (SysStringLen(id) != 0) {
      BSTR byId = nullptr;
      FUZZ_CHECK(obj->GetCurrentTextByID(id, &byId) == S_OK);
      SysFreeString(byId);
    }
  }
  BSTR unchanged = reinterpret_cast<BSTR>(&count);
  FUZZ_CHECK(obj->GetIDByIndex(count, &unchanged) == E_INVALIDARG);
  FUZZ_CHECK(unchanged == reinterpret_cast<BSTR>(&count));

  if (count > 0) {
    const LONG index = choice % count;
    Bstr replacement(SysAllocString(OLESTR("fuzz \u00e9 text")));
    FUZZ_CHECK(obj->SetNewTextByIndex(index, replacement.get()) == S_OK);
    BSTR back = nullptr;
    FUZZ_CHECK(obj->GetCurrentTextByIndex(index, &back) == S_OK);
    Bstr backHolder(back);
    FUZZ_CHECK(SameText(back, replacement.get()));
  }

  LONG width = 0;
  LONG height = 0;
  FUZZ_CHECK(obj->GetRegionSize(&width, &height) == S_OK);
  FUZZ_CHECK(obj->SetFillGrid(choice & 1) == S_OK);
  if (width > 0 && height > 0) {
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    if (pixels > kPixelBudget) return;
    const auto bytes = static_cast<std::size_t>(pixels) * 4;
    // Exactly the image's size, so that a write past it is caught; one byte less is refused.
    std::vector<BYTE> image(bytes);
    FUZZ_CHECK(obj->Draw(image.data(), static_cast<LONG>(bytes - 1), 1) == E_INVALIDARG);
    FUZZ_CHECK(obj->Draw(image.data(), static_cast<LONG>(bytes), choice & 2) == S_OK);
  } else {
    // An image without pixels: the draw runs, and writes nothing.
    BYTE small[16];
    std::memset(small, 0xA5, sizeof small);
    FUZZ_CHECK(obj->Draw(small, sizeof small, 0) == S_OK);
    for (BYTE b : small) FUZZ_CHECK(b == 0xA5);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static trelm::hardening::ScopedPaintingEngine engine;
  static trelm::hardening::TempFile file("fuzz-load");
  FUZZ_CHECK(SUCCEEDED(engine.result()));
  if (!file.Write(data, size)) return 0;

  ComPtr<ITrelmRegionObj> obj;
  FUZZ_CHECK(CTrelmRegionObj::CreatorClass::CreateInstance(
                 nullptr, IID_ITrelmRegionObj,
                 reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf())) == S_OK);
  Bstr path(SysAllocString(file.widePath()));
  const HRESULT hr = obj->LoadRegion(path.get());
  FUZZ_CHECK(hr == S_OK || hr == E_FAIL);
  if (hr == S_OK) {
    ExerciseLoaded(obj.Get(), size > 0 ? data[size - 1] : 0);
  } else {
    LONG width = 7;
    LONG height = 7;
    FUZZ_CHECK(obj->GetRegionSize(&width, &height) == E_FAIL);
    FUZZ_CHECK(width == 7 && height == 7);
  }
  obj.Reset();
  FUZZ_CHECK(trelm::hardening::LiveEngines() == 0);
  FUZZ_CHECK(trelm::hardening::EngineArgumentMismatches() == 0);
  return 0;
}
