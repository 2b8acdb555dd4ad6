/*
 * Maps late-bound calls onto the virtual methods of ITrelmRegionObj. Each table row pairs a name
 * and DISPID with the parameter kinds and a captureless lambda that unpacks the arguments and
 * makes the call. The specialisation at the end hands the table out as a span.
 */
#include "component/itrelmregionobj_dispatch.h"

namespace {

using trelm::atl::DispArg;
using trelm::atl::DispMethod;
using enum trelm::atl::DispParam;

// The downcast is unchecked, so the table may only be used with an IDispatch that belongs to an
// ITrelmRegionObj.
ITrelmRegionObj* Self(IDispatch* self) {
  return static_cast<ITrelmRegionObj*>(self);
}

// Count, kinds and lambda must agree in each row: GetIDByIndex lists two, kInLong and kRetvalBstr,
// so its lambda reads a[0].lVal and a[1].pbstrVal.
constexpr DispMethod kMethods[] = {
    {OLESTR("LoadRegion"),
     kDispIdLoadRegion,
     1,
     {kInBstr},
     [](IDispatch* s, const DispArg* a) { return Self(s)->LoadRegion(a[0].bstrVal); }},
    {OLESTR("GetRegionSize"),
     kDispIdGetRegionSize,
     2,
     {kOutLong, kOutLong},
     [](IDispatch* s, const DispArg* a) { return Self(s)->GetRegionSize(a[0].plVal, a[1].plVal); }},
    {OLESTR("GetTextBoxCount"),
     kDispIdGetTextBoxCount,
     1,
     {kRetvalLong},
     [](IDispatch* s, const DispArg* a) { return Self(s)->GetTextBoxCount(a[0].plVal); }},
    {OLESTR("GetIDByIndex"),
     kDispIdGetIDByIndex,
     2,
     {kInLong, kRetvalBstr},
     [](IDispatch* s, const DispArg* a) {
       return Self(s)->GetIDByIndex(a[0].lVal, a[1].pbstrVal);
     }},
    {OLESTR("GetCurrentTextByIndex"),
     kDispIdGetCurrentTextByIndex,
     2,
     {kInLong, kRetvalBstr},
     [](IDispatch* s, const DispArg* a) {
       return Self(s)->GetCurrentTextByIndex(a[0].lVal, a[1].pbstrVal);
     }},
    {OLESTR("SetNewTextByIndex"),
     kDispIdSetNewTextByIndex,
     2,
     {kInLong, kInBstr},
     [](IDispatch* s, const DispArg* a) {
       return Self(s)->SetNewTextByIndex(a[0].lVal, a[1].bstrVal);
     }},
    {OLESTR("GetCurrentTextByID"),
     kDispIdGetCurrentTextByID,
     2,
     {kInBstr, kRetvalBstr},
     [](IDispatch* s, const DispArg* a) {
       // An ID that matches no text box still succeeds, giving the region's `emptyText`.
       return Self(s)->GetCurrentTextByID(a[0].bstrVal, a[1].pbstrVal);
     }},
    {OLESTR("SetNewTextByID"),
     kDispIdSetNewTextByID,
     2,
     {kInBstr, kInBstr},
     [](IDispatch* s, const DispArg* a) {
       return Self(s)->SetNewTextByID(a[0].bstrVal, a[1].bstrVal);
     }},
    {OLESTR("Draw"),
     kDispIdDraw,
     3,
     {kOutBytes, kInLong, kInLong},
     [](IDispatch* s, const DispArg* a) {
       // The pointer carries no length; Draw itself checks it against the second argument.
       return Self(s)->Draw(a[0].pbVal, a[1].lVal, a[2].lVal);
     }},
    {OLESTR("SetFillGrid"),
     kDispIdSetFillGrid,
     1,
     {kInLong},
     [](IDispatch* s, const DispArg* a) { return Self(s)->SetFillGrid(a[0].lVal); }},
};

}  // namespace

template <>
std::span<const trelm::atl::DispMethod> trelm::atl::DispatchMethodsOf<ITrelmRegionObj>() {
  // The span stays valid because kMethods has static storage.
  return kMethods;
}
