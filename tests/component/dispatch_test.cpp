// Late binding: GetIDsOfNames and Invoke reach the ten methods with the same checks and results
// as the early-bound calls. On Windows the object answers from the type library; there the same
// cases also run through the method table the Linux build answers from, so that the table is
// checked against the platform's own Invoke.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "component/itrelmregionobj_dispatch.h"
#include "platform/atl/dispatch_table.h"
#include "platform/atl/type_info_holder.h"
#include "tests/component/object_fixture.h"

namespace trelm::componenttest {
namespace {

// The helpers from here to String build VARIANT arguments by hand. None of them allocates, so the
// cases never call VariantClear on an argument.
VARIANT Long(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

VARIANT Short(SHORT value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I2;
  v.iVal = value;
  return v;
}

// A VT_BYREF argument carries the caller's address, so an [out] LONG lands straight in the storage
// behind `target`, which must outlive the call.
VARIANT LongRef(LONG* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_I4;
  v.plVal = target;
  return v;
}

// Only the address of the first byte travels in the variant. The length has to be passed as an
// argument of its own, as the Draw cases do with 48 and 47.
VARIANT BytesRef(BYTE* target) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_UI1;
  v.pbVal = target;
  return v;
}

// The variant does not own the string: the case keeps it alive.
VARIANT String(const Bstr& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text.get();
  return v;
}

// Storage a case's arguments point into.
struct Slots {
  // Both start at the sentinel, so the GetRegionSize case can only see 4 and 3 if the call wrote
  // them.
  LONG first = kSentinelLong;
  LONG second = kSentinelLong;
  // 48 bytes are exactly the 4 x 3 image at 4 bytes a pixel. The 0xCD fill shows afterwards
  // whether a draw wrote here.
  std::vector<BYTE> buffer = std::vector<BYTE>(48, 0xCD);
  // Keep returns a reference into this vector, which a further Keep may invalidate by growing it.
  // The cases therefore hand the result straight to String, which takes the BSTR pointer out
  // before the next Keep runs.
  std::vector<Bstr> strings;
  const Bstr& Keep(std::u16string_view text) { return strings.emplace_back(MakeBstr(text)); }
};

// What one call gave back, copied out of the VARIANT and EXCEPINFO so that Check can compare it
// after Run has freed both.
struct Outcome {
  HRESULT hr = E_UNEXPECTED;
  SCODE scode = 0;
  VARTYPE resultType = VT_EMPTY;
  LONG resultLong = 0;
  WideString resultText;
  bool resultHoldsValue = false;  // a non-NULL BSTR or any other value than VT_EMPTY
  // No case expects 0xFFFF, so a dispatcher that reports a type mismatch without writing the
  // argument position fails the test.
  UINT argErr = 0xFFFF;
};

// One row of the table. Check compares `scode` only when `hr` is DISP_E_EXCEPTION and `argErr`
// only when it is DISP_E_TYPEMISMATCH; the result fields count for every outcome but
// DISP_E_EXCEPTION.
struct InvokeCase {
  const char* name;
  DISPID id;
  // A function rather than a finished list, because the variants point into the Slots of one run
  // and must be built anew for each.
  std::function<std::vector<VARIANT>(Slots&)> args;  // first parameter first
  WORD flags;
  HRESULT hr;
  SCODE scode;  // with DISP_E_EXCEPTION: the method's result
  VARTYPE resultType;
  LONG resultLong;
  std::u16string resultText;
  // Further checks on the object after the call.
  std::function<void(ITrelmRegionObj*, const Slots&)> after;
  // Only the method table is held to this case: Wine's type library Invoke is more lenient
  // (it ignores extra arguments, and gives an [out] parameter passed by value storage of its
  // own), while the table refuses what the type library does not describe.
  bool tableOnly = false;
  // With DISP_E_TYPEMISMATCH: the position in rgvarg (last parameter first) of the argument.
  UINT argErr = 0;
};

std::vector<VARIANT> None(Slots&) {
  return {};
}

// `owned` takes over the returned BSTR only after the call has filled it in, and frees it once the
// returned copy has been made.
WideString TextAt(ITrelmRegionObj* object, LONG index) {
  BSTR text = nullptr;
  EXPECT_EQ(object->GetCurrentTextByIndex(index, &text), S_OK);
  Bstr owned(text);
  return BstrText(text);
}

constexpr WORD kMethod = DISPATCH_METHOD;
// Automation clients that cannot tell a method call from a property read set both flags, so a
// method must answer to the combination as well.
constexpr WORD kMethodGet = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

// Cases on a loaded 4 x 3 region with the text boxes "A" ("alpha") and "B" ("beta").
const std::vector<InvokeCase>& Cases() {
  // Built once and shared by the tests, which works because the rows hold no state: whatever a
  // call changes lives in the Slots and the object that Run makes.
  static const std::vector<InvokeCase> cases = {
      {"LoadRegion of a missing file", kDispIdLoadRegion,
       [](Slots& s) { return std::vector<VARIANT>{String(s.Keep(u"missing.rgn"))}; }, kMethod,
       DISP_E_EXCEPTION, E_INVALIDARG, VT_EMPTY, 0, u"", nullptr},
      {"GetRegionSize", kDispIdGetRegionSize,
       [](Slots& s) {
         return std::vector<VARIANT>{LongRef(&s.first), LongRef(&s.second)};
       },
       kMethod, S_OK, 0, VT_EMPTY, 0, u"",
       [](ITrelmRegionObj*, const Slots& s) {
         EXPECT_EQ(s.first, 4);
         EXPECT_EQ(s.second, 3);
       }},
      {"GetTextBoxCount", kDispIdGetTextBoxCount, None, kMethodGet, S_OK, 0, VT_I4, 2, u"",
       nullptr},
      {"GetIDByIndex", kDispIdGetIDByIndex, [](Slots&) { return std::vector<VARIANT>{Long(1)}; },
       kMethod, S_OK, 0, VT_BSTR, 0, u"B", nullptr},
      {"GetIDByIndex with a 2-byte integer", kDispIdGetIDByIndex,
       [](Slots&) { return std::vector<VARIANT>{Short(0)}; }, kMethod, S_OK, 0, VT_BSTR, 0, u"A",
       nullptr},
      {"GetIDByIndex past the end", kDispIdGetIDByIndex,
       [](Slots&) { return std::vector<VARIANT>{Long(2)}; }, kMethod, DISP_E_EXCEPTION,
       E_INVALIDARG, VT_EMPTY, 0, u"", nullptr},
      {"GetCurrentTextByIndex", kDispIdGetCurrentTextByIndex,
       [](Slots&) { return std::vector<VARIANT>{Long(0)}; }, kMethod, S_OK, 0, VT_BSTR, 0, u"alpha",
       nullptr},
      {"SetNewTextByIndex", kDispIdSetNewTextByIndex,
       [](Slots& s) {
         // The braces evaluate left to right, and the arguments stand in declaration order here;
         // Run turns them round.
         return std::vector<VARIANT>{Long(0), String(s.Keep(u"changed"))};
       },
       kMethod, S_OK, 0, VT_EMPTY, 0, u"",
       [](ITrelmRegionObj* o, const Slots&) { EXPECT_EQ(TextAt(o, 0), W(u"changed")); }},
      {"GetCurrentTextByID", kDispIdGetCurrentTextByID,
       [](Slots& s) { return std::vector<VARIANT>{String(s.Keep(u"B"))}; }, kMethod, S_OK, 0,
       VT_BSTR, 0, u"beta", nullptr},
      {"GetCurrentTextByID of an empty ID", kDispIdGetCurrentTextByID,
       [](Slots& s) { return std::vector<VARIANT>{String(s.Keep(u""))}; }, kMethod,
       DISP_E_EXCEPTION, E_INVALIDARG, VT_EMPTY, 0, u"", nullptr},
      {"SetNewTextByID", kDispIdSetNewTextByID,
       [](Slots& s) {
         return std::vector<VARIANT>{String(s.Keep(u"B")), String(s.Keep(u"bee"))};
       },
       kMethod, S_OK, 0, VT_EMPTY, 0, u"",
       [](ITrelmRegionObj* o, const Slots&) { EXPECT_EQ(TextAt(o, 1), W(u"bee")); }},
      {"Draw", kDispIdDraw,
       [](Slots& s) {
         return std::vector<VARIANT>{BytesRef(s.buffer.data()), Long(48), Long(1)};
       },
       kMethod, S_OK, 0, VT_EMPTY, 0, u"",
       [](ITrelmRegionObj*, const Slots& s) {
         EXPECT_NE(s.buffer, std::vector<BYTE>(48, 0xCD)) << "the buffer reached the method";
       }},
      {"Draw into a buffer too small", kDispIdDraw,
       [](Slots& s) {
         // One byte less than the 4 * 3 * 4 = 48 the image needs, so the method itself refuses and
         // its E_INVALIDARG arrives as the scode of a DISP_E_EXCEPTION.
         return std::vector<VARIANT>{BytesRef(s.buffer.data()), Long(47), Long(1)};
       },
       kMethod, DISP_E_EXCEPTION, E_INVALIDARG, VT_EMPTY, 0, u"",
       [](ITrelmRegionObj*, const Slots& s) { EXPECT_EQ(s.buffer, std::vector<BYTE>(48, 0xCD)); }},
      {"SetFillGrid", kDispIdSetFillGrid, [](Slots&) { return std::vector<VARIANT>{Long(1)}; },
       kMethod, S_OK, 0, VT_EMPTY, 0, u"",
       [](ITrelmRegionObj* o, const Slots&) { EXPECT_TRUE(Impl(o).fillGrid); }},
      {"too few arguments", kDispIdGetIDByIndex, None, kMethod, DISP_E_BADPARAMCOUNT, 0, VT_EMPTY,
       0, u"", nullptr},
      {"too many arguments", kDispIdSetFillGrid,
       [](Slots&) {
         // The first argument alone would switch the grid on, so the check that it is still off
         // shows that the count is tested before the method runs.
         return std::vector<VARIANT>{Long(1), Long(2)};
       },
       kMethod, DISP_E_BADPARAMCOUNT, 0, VT_EMPTY, 0, u"",
       [](ITrelmRegionObj* o, const Slots&) { EXPECT_FALSE(Impl(o).fillGrid); },
       /*tableOnly=*/true},
      {"an [out] parameter given by value", kDispIdGetRegionSize,
       [](Slots&) {
         // The expected position 1 is the first parameter: reversed, the arguments lie as
         // {Long(2), Long(1)}, so the first of two has index 1 in rgvarg.
         return std::vector<VARIANT>{Long(1), Long(2)};
       },
       kMethod, DISP_E_TYPEMISMATCH, 0, VT_EMPTY, 0, u"", nullptr, /*tableOnly=*/true,
       /*argErr=*/1},
      {"unknown DISPID", 11, None, kMethod, DISP_E_MEMBERNOTFOUND, 0, VT_EMPTY, 0, u"", nullptr},
  };
  return cases;
}

using Invoker = std::function<HRESULT(ITrelmRegionObj*, DISPID, WORD, DISPPARAMS*, VARIANT*,
                                      EXCEPINFO*, UINT*)>;

// Goes through the object's own Invoke. It has the Invoker signature, so Check can drive it and
// the method table alike.
HRESULT ObjectInvoke(ITrelmRegionObj* o, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excepinfo, UINT* argErr) {
  return o->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, params, result, excepinfo, argErr);
}

#if defined(_WIN32)
// Skips the object's Invoke and hands the call to the method table, with the object serving only
// as the target.
HRESULT TableInvoke(ITrelmRegionObj* o, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* excepinfo, UINT* argErr) {
  return atl::DispatchInvoke(atl::DispatchMethodsOf<ITrelmRegionObj>(), o, id, IID_NULL, flags,
                             params, result, excepinfo, argErr);
}
#endif

class DispatchTest : public ObjectTest {
 protected:
  // Runs once, before the first object of this suite exists, so the path is in place before any
  // call needs the type library.
  static void SetUpTestSuite() {
#if defined(_WIN32) && defined(TRELM_TEST_TLB)
    // The test program embeds no type library: use the generated file (a Unix path under Wine's
    // drive Z:).
    std::wstring path = L"Z:";
    // Each char is widened on its own, so the path has to be plain ASCII. For example, /out/t.tlb
    // becomes Z:\out\t.tlb.
    for (char c : std::string(TRELM_TEST_TLB)) path += (c == '/') ? L'\\' : wchar_t(c);
    atl::SetTypeLibraryPath(path.c_str());
#endif
  }
  static void TearDownTestSuite() {
    atl::CComTypeInfoHolder::ReleaseAll();
  }

  void SetUp() override {
    ObjectTest::SetUp();
    // The expected values in Cases() rest on this file: size 4 and 3, two text boxes, and "A" at
    // index 0 with "B" at index 1.
    m_region = WriteRegion("dispatch.rgn",
                           RegionDescription(4, 3, {{1, "A", {u"alpha"}}, {2, "B", {u"beta"}}}));
  }

  // Makes a fresh object for each case, so a changed text or grid flag cannot leak into the next
  // one. `object` and `slots` belong to the caller because the case's `after` check looks at them
  // once this has returned.
  Outcome Run(const InvokeCase& c, const Invoker& invoke, ComPtr<ITrelmRegionObj>& object,
              Slots& slots) {
    object = NewObject();
    EXPECT_EQ(Load(object.Get(), m_region), S_OK);
    // These variants are never cleared: their strings belong to `slots`, and VariantClear would
    // free them a second time.
    std::vector<VARIANT> args = c.args(slots);
    // DISPPARAMS wants the last parameter first. SetNewTextByIndex, written as {0, "changed"}, is
    // passed as {"changed", 0}.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    // Zeroed so that the frees below also work after a call that filled in nothing, as
    // SysFreeString ignores NULL.
    EXCEPINFO excepinfo = {};
    Outcome out;
    out.hr = invoke(object.Get(), c.id, c.flags, &params, &result, &excepinfo, &out.argErr);
    out.scode = excepinfo.scode;
    out.resultType = result.vt;
    // A VT_BSTR with a NULL pointer counts as no value, since only the type has been set then.
    out.resultHoldsValue = result.vt != VT_EMPTY && !(result.vt == VT_BSTR && !result.bstrVal);
    // The value is read only after success, and the text is copied before VariantClear frees the
    // BSTR it comes from.
    if (out.hr == S_OK) {
      if (result.vt == VT_I4) out.resultLong = result.lVal;
      if (result.vt == VT_BSTR) out.resultText = BstrText(result.bstrVal);
      VariantClear(&result);
    }
    // The caller of Invoke owns the strings in EXCEPINFO and has to free them.
    SysFreeString(excepinfo.bstrSource);
    SysFreeString(excepinfo.bstrDescription);
    SysFreeString(excepinfo.bstrHelpFile);
    return out;
  }

  // Runs every case through one invoker. `typeLibrary` says that the platform's type library
  // answers, which skips the cases marked tableOnly and drops the check on the result after a
  // failed method.
  void Check(const Invoker& invoke, bool typeLibrary) {
    for (const InvokeCase& c : Cases()) {
      if (typeLibrary && c.tableOnly) continue;
      SCOPED_TRACE(c.name);
      ComPtr<ITrelmRegionObj> object;
      Slots slots;
      Outcome out = Run(c, invoke, object, slots);
      EXPECT_EQ(out.hr, c.hr);
      if (c.hr == DISP_E_TYPEMISMATCH) {
        EXPECT_EQ(out.argErr, c.argErr);
      }
      if (c.hr == DISP_E_EXCEPTION) {
        EXPECT_EQ(out.scode, c.scode);
        // What pVarResult holds after a failed method is the dispatcher's: Wine's type library
        // Invoke gives the retval's type there. The table leaves it empty.
        if (!typeLibrary) {
          EXPECT_FALSE(out.resultHoldsValue);
        }
      } else {
        // This branch also covers calls refused by the dispatcher, such as a wrong argument count,
        // which must leave the result VT_EMPTY.
        EXPECT_EQ(out.resultType, c.resultType);
        if (c.resultType == VT_I4) {
          EXPECT_EQ(out.resultLong, c.resultLong);
        }
        if (c.resultType == VT_BSTR) {
          EXPECT_EQ(out.resultText, W(c.resultText));
        }
      }
      // Runs after failed calls too, which is how the refused Draw is shown to have left its
      // buffer alone.
      if (c.after) c.after(object.Get(), slots);
    }
  }

  WideString m_region;
};

TEST_F(DispatchTest, NamesGiveTheDispIdsWhateverTheLetterCase) {
  struct Case {
    std::u16string name;
    DISPID id;
  };
  const Case cases[] = {
      {u"LoadRegion", 1},
      {u"GetRegionSize", 2},
      {u"GetTextBoxCount", 3},
      {u"GetIDByIndex", 4},
      {u"GetCurrentTextByIndex", 5},
      {u"SetNewTextByIndex", 6},
      {u"GetCurrentTextByID", 7},
      {u"SetNewTextByID", 8},
      {u"Draw", 9},
      {u"SetFillGrid", 10},
      {u"loadregion", 1},
      {u"SETFILLGRID", 10},
      {u"getIdByIndex", 4},
  };
  ComPtr<ITrelmRegionObj> object = NewObject();
  for (const Case& c : cases) {
    // GetIDsOfNames takes non-const strings, so each name is copied into a writable buffer first.
    WideString name = W(c.name);
    LPOLESTR names[] = {name.data()};
    // Zero is none of the expected IDs 1 to 10, so an ID that was never written shows up.
    DISPID id = 0;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, c.id) << std::string(c.name.begin(), c.name.end());
  }
  WideString unknown = W(u"Render");
  LPOLESTR names[] = {unknown.data()};
  DISPID id = 0;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id),
            DISP_E_UNKNOWNNAME);
  // A failed lookup must still write the ID: it was 0 before the call and has to be DISPID_UNKNOWN
  // after it.
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST_F(DispatchTest, TypeInformation) {
  ComPtr<ITrelmRegionObj> object = NewObject();
  // Neither platform's expected count is 99, so a call that succeeds without writing the count
  // fails below.
  UINT count = 99;
  ASSERT_EQ(object->GetTypeInfoCount(&count), S_OK);
  ITypeInfo* info = nullptr;
#if defined(_WIN32)
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, IID_ITrelmRegionObj));
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  // The attributes belong to the type info and must be handed back before it is released.
  info->ReleaseTypeAttr(attr);
  info->Release();
#else
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
#endif
}

#if defined(_WIN32)
// Tells Check who answers the object's Invoke. Where it is false, the object is held to the
// tableOnly cases as well.
constexpr bool kFromTypeLibrary = true;
#else
constexpr bool kFromTypeLibrary = false;
#endif

TEST_F(DispatchTest, InvokeGivesTheEarlyBoundResults) {
  Check(ObjectInvoke, kFromTypeLibrary);
}

#if defined(_WIN32)
// The table gets the full list here, including the cases the type library run skips.
TEST_F(DispatchTest, MethodTableAnswersAsTheTypeLibraryDoes) {
  Check(TableInvoke, false);
}
#endif

}  // namespace
}  // namespace trelm::componenttest
