/*
 * Plays a host's whole use of one region file and returns the first answer that was not as
 * expected. The load result decides the path: after a success the texts and then the drawing are
 * exercised, after a failure the record must be empty and the size query must refuse. One checker
 * is passed through all steps and keeps only the earliest complaint, so later checks may run on
 * without hiding the cause. The engine counters are checked last, once the object is gone.
 */
#include "tests/hardening/host_session.h"

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "component/trelm_region_obj.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"
#include "tests/hardening/painting_engine.h"

namespace trelm::hardening {
namespace {

// Compares by stored length, so embedded null characters count. A null BSTR has length 0 and
// equals an empty one; memcmp is then not reached.
bool SameText(BSTR a, BSTR b) {
  const UINT n = SysStringLen(a);
  return n == SysStringLen(b) && (n == 0 || std::memcmp(a, b, n * sizeof(OLECHAR)) == 0);
}

// Collects the first broken expectation.
class Checker {
 public:
  bool operator()(bool condition, const char* what) {
    if (!condition && m_first.empty()) m_first = what;
    return condition;
  }
  bool Code(HRESULT actual, HRESULT expected, const std::string& what) {
    // Once a complaint is recorded no message is built, but the result still tells the caller
    // whether to go on.
    if (actual == expected || !m_first.empty()) return actual == expected;
    std::ostringstream out;
    out << what << ": got 0x" << std::hex << static_cast<unsigned>(actual) << ", expected 0x"
        << static_cast<unsigned>(expected);
    m_first = out.str();
    return false;
  }
  const std::string& first() const { return m_first; }

 private:
  std::string m_first;
};

void ExerciseTexts(ITrelmRegionObj* obj, HostSession& session, Checker& check) {
  LONG count = -1;
  if (!check.Code(obj->GetTextBoxCount(&count), S_OK, "GetTextBoxCount")) return;
  check(count >= 0, "negative text box count");
  // At most 64 boxes are visited, which bounds the time spent on a file that declares very many.
  for (LONG i = 0; i < count && i < 64; ++i) {
    BSTR id = nullptr;
    BSTR text = nullptr;
    check.Code(obj->GetIDByIndex(i, &id), S_OK, "GetIDByIndex");
    check.Code(obj->GetCurrentTextByIndex(i, &text), S_OK, "GetCurrentTextByIndex");
    Bstr idHolder(id);
    Bstr textHolder(text);
    // Boxes with an empty identifier are checked by index only.
    if (SysStringLen(id) != 0) {
      BSTR byId = nullptr;
      check.Code(obj->GetCurrentTextByID(id, &byId), S_OK, "GetCurrentTextByID");
      // Replacement by identifier (with the text read by it, so the box keeps its text).
      check.Code(obj->SetNewTextByID(id, byId), S_OK, "SetNewTextByID");
      SysFreeString(byId);
    }
  }
  // Any non-null address that no allocation can return will do as a marker; it is only compared,
  // never read or freed.
  BSTR sentinel = reinterpret_cast<BSTR>(&count);
  BSTR out = sentinel;
  check.Code(obj->GetIDByIndex(count, &out), E_INVALIDARG, "GetIDByIndex past the end");
  check(out == sentinel, "GetIDByIndex wrote its output on failure");

  if (count > 0) {
    // Stays in range for any choice: 200 with 3 boxes picks index 2.
    const LONG index = session.choice % count;
    Bstr replacement(SysAllocString(OLESTR("replaced \u00e9 text")));
    check.Code(obj->SetNewTextByIndex(index, replacement.get()), S_OK, "SetNewTextByIndex");
    BSTR back = nullptr;
    check.Code(obj->GetCurrentTextByIndex(index, &back), S_OK, "GetCurrentTextByIndex after set");
    Bstr backHolder(back);
    check(SameText(back, replacement.get()), "replaced text not read back");
  }
}

void ExerciseDraw(ITrelmRegionObj* obj, HostSession& session, Checker& check) {
  LONG width = 0;
  LONG height = 0;
  if (!check.Code(obj->GetRegionSize(&width, &height), S_OK, "GetRegionSize")) return;
  check.Code(obj->SetFillGrid(session.choice & 1), S_OK, "SetFillGrid");
  // Bit 0 of the choice sets the fill grid and bit 1 the erase flag, so values 0 to 3 cover all
  // four combinations. The flag passed on is 0 or 2.
  const LONG erase = session.choice & 2;
  BYTE small[16];
  // A fill pattern instead of zeros, so that written zero bytes are noticed too.
  std::memset(small, 0xA5, sizeof small);
  auto smallUntouched = [&small] {
    for (BYTE b : small) {
      if (b != 0xA5) return false;
    }
    return true;
  };
  // Tested before the empty case, so -1 x 0 counts as negative, and before the product, since -4 x
  // -4 would look like 16 pixels.
  if (width < 0 || height < 0) {
    // A canvas of negative size cannot be drawn: the draw reports it as running out of memory,
    // the code of the allocation limit that such sizes always ran into, and writes nothing.
    check.Code(obj->Draw(small, sizeof small, 0), E_OUTOFMEMORY, "Draw of a negative canvas");
    check(smallUntouched(), "Draw of a negative canvas wrote into the buffer");
    return;
  }
  if (width == 0 || height == 0) {
    check.Code(
        obj->Draw(small, sizeof small, 0), S_OK,
        ("Draw of an empty image of " + std::to_string(width) + " x " + std::to_string(height))
            .c_str());
    check(smallUntouched(), "Draw of an empty image wrote into the buffer");
    return;
  }
  // Widened before multiplying: 65536 x 65536 does not fit in 32 bits and would wrap to 0,
  // slipping under the budget.
  const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
  // Too large to draw in full, but the refusal can still be checked cheaply: under the default
  // budget such an image needs over 262144 bytes, against the 16 offered.
  if (pixels > session.pixelBudget) {
    check.Code(obj->Draw(small, sizeof small, 1), E_INVALIDARG, "Draw into a buffer too small");
    check(smallUntouched(), "refused Draw wrote into the buffer");
    return;
  }
  const auto bytes = static_cast<std::size_t>(pixels) * 4;
  // Exactly the image's size, so that a write past it is caught; one byte less is refused
  // before anything is written.
  std::vector<BYTE> image(bytes, 0xA5);
  // Must come before the real draw, while the buffer still holds the fill pattern throughout.
  check.Code(obj->Draw(image.data(), static_cast<LONG>(bytes - 1), erase), E_INVALIDARG,
             "Draw into a buffer one byte short");
  bool untouched = true;
  for (BYTE b : image) untouched = untouched && b == 0xA5;
  check(untouched, "refused Draw wrote into the buffer");
  check.Code(obj->Draw(image.data(), static_cast<LONG>(bytes), erase), S_OK, "Draw");
  // Set only when the full-size draw was attempted, so callers can tell it from the empty,
  // negative and over-budget cases.
  session.drawn = true;
}

}  // namespace

std::string RunHostSession(const OLECHAR* path, HostSession& session) {
  Checker check;
  session.drawn = false;
  {
    // The inner block ends the object's life before the engine checks below; with obj still
    // holding its engine, the live count could not be zero.
    ComPtr<ITrelmRegionObj> obj;
    if (!check.Code(CTrelmRegionObj::CreatorClass::CreateInstance(
                        nullptr, IID_ITrelmRegionObj,
                        reinterpret_cast<void**>(obj.ReleaseAndGetAddressOf())),
                    S_OK, "CreateInstance")) {
      return check.first();
    }
    // Refers to the record inside the object, so it is valid only while obj holds it.
    const CRgnRegion& region = static_cast<CTrelmRegionObj*>(obj.Get())->region;
    Bstr bstrPath(SysAllocString(path));
    // The path string is allocated before this hook and the checks come after the second one, so
    // the two enclose nothing but the load.
    if (session.beforeLoad) session.beforeLoad();
    session.loadResult = obj->LoadRegion(bstrPath.get());
    if (session.afterLoad) session.afterLoad(region);

    // Compared with S_OK itself: another success code takes the other branch and is reported
    // there, because only E_FAIL is accepted as a failed load.
    if (session.loadResult == S_OK) {
      check(region.loaded && region.engine, "loaded region without engine");
      ExerciseTexts(obj.Get(), session, check);
      ExerciseDraw(obj.Get(), session, check);
    } else {
      check.Code(session.loadResult, E_FAIL, "LoadRegion");
      check(!region.loaded && !region.engine && region.objects.empty() &&
                region.textBoxes.empty() && region.groups.empty(),
            "failed load left the record not reset");
      // Nonzero markers show whether the refused call touched its outputs.
      LONG width = 7;
      LONG height = 7;
      check.Code(obj->GetRegionSize(&width, &height), E_FAIL, "GetRegionSize after failed load");
      check(width == 7 && height == 7, "GetRegionSize wrote its outputs on failure");
    }
  }
  check(LiveEngines() == 0, "render engine not released with the object");
  check(EngineArgumentMismatches() == 0, "engine got sizes that disagree with the draw rectangle");
  return check.first();
}

}  // namespace trelm::hardening
