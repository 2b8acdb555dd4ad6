/*
 * Late binding driven by a method table. A name is looked up to give an id; a call by that id has
 * its variants converted into a plain argument array, on which the method's function then runs.
 * The shape of the call is checked before any conversion, and a refused call does not reach the
 * method. Return values are collected in locals and move to the caller's variant only on success.
 */
#include "platform/atl/dispatch_table.h"

#include <cstring>

namespace trelm::atl {
namespace {

// Folds a to z only; other characters must match exactly.
OLECHAR FoldAscii(OLECHAR c) {
  return (c >= OLECHAR('a') && c <= OLECHAR('z')) ? static_cast<OLECHAR>(c - 'a' + 'A') : c;
}

bool NamesEqual(const OLECHAR* a, const OLECHAR* b) {
  for (; *a && *b; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  }
  // True only if both names ended together: "Get" against "GetText" stops with the terminator
  // facing 'T'.
  return *a == *b;
}

const DispMethod* FindById(std::span<const DispMethod> methods, DISPID id) {
  for (const DispMethod& m : methods) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// A by-reference variant stands for the variant it points at.
const VARIANT* Deref(const VARIANT& v) {
  // Follows one level only. The pointer may be null, which ToLong and ToBstr test for.
  if (v.vt == (VT_BYREF | VT_VARIANT)) return v.pvarVal;
  return &v;
}

bool ToLong(const VARIANT& arg, LONG& out) {
  const VARIANT* v = Deref(arg);
  if (!v) return false;
  switch (v->vt) {
    case VT_EMPTY:
      out = 0;
      return true;
    case VT_I4:
      out = v->lVal;
      return true;
    case VT_I2:
      out = v->iVal;
      return true;
    case VT_UI1:
      out = v->bVal;
      return true;
    case VT_BOOL:
      // VARIANT_TRUE arrives as -1, not 1.
      out = v->boolVal;
      return true;
    case VT_BYREF | VT_I4:
      if (!v->plVal) return false;
      out = *v->plVal;
      return true;
    case VT_BYREF | VT_I2:
      if (!v->piVal) return false;
      out = *v->piVal;
      return true;
    case VT_BYREF | VT_UI1:
      if (!v->pbVal) return false;
      out = *v->pbVal;
      return true;
    default:
      return false;
  }
}

// Gives the caller's own BSTR, not a copy, so nothing here frees it. An empty variant becomes a
// null BSTR.
bool ToBstr(const VARIANT& arg, BSTR& out) {
  const VARIANT* v = Deref(arg);
  if (!v) return false;
  switch (v->vt) {
    case VT_EMPTY:
      out = nullptr;
      return true;
    case VT_BSTR:
      out = v->bstrVal;
      return true;
    case VT_BYREF | VT_BSTR:
      if (!v->pbstrVal) return false;
      out = *v->pbstrVal;
      return true;
    default:
      return false;
  }
}

bool Convert(DispParam kind, const VARIANT& v, DispArg& out) {
  switch (kind) {
    case DispParam::kInLong:
      return ToLong(v, out.lVal);
    case DispParam::kInBstr:
      return ToBstr(v, out.bstrVal);
    case DispParam::kOutLong:
      // The type must match exactly, because the method writes through this pointer: a LONG
      // written to a 16-bit variable would overrun it.
      if (v.vt != (VT_BYREF | VT_I4)) return false;
      out.plVal = v.plVal;
      return true;
    case DispParam::kOutBytes:
      if (v.vt != (VT_BYREF | VT_UI1)) return false;
      out.pbVal = v.pbVal;
      return true;
    case DispParam::kRetvalLong:
    case DispParam::kRetvalBstr:
      return false;
  }
  return false;
}

bool IsRetval(DispParam kind) {
  return kind == DispParam::kRetvalLong || kind == DispParam::kRetvalBstr;
}

}  // namespace

HRESULT DispatchGetIDsOfNames(std::span<const DispMethod> methods, REFIID riid, LPOLESTR* names,
                              UINT count, DISPID* ids) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0) return S_OK;
  if (!names || !ids) return E_INVALIDARG;
  HRESULT hr = S_OK;
  ids[0] = DISPID_UNKNOWN;
  for (const DispMethod& m : methods) {
    if (names[0] && NamesEqual(names[0], m.name)) {
      ids[0] = m.id;
      break;
    }
  }
  if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  // Names after the first stand for parameters, which the table does not name. Asking for one
  // gives DISP_E_UNKNOWNNAME, even though ids[0] may hold a good id.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispatchInvoke(std::span<const DispMethod> methods, IDispatch* self, DISPID id, REFIID riid,
                       WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepinfo,
                       UINT* argErr) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const DispMethod* method = FindById(methods, id);
  if (!method) return DISP_E_MEMBERNOTFOUND;
  // Other flags may be set as well; a property access without DISPATCH_METHOD is refused.
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (!params) return E_INVALIDARG;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;

  // Return values are not passed in rgvarg, so they are left out of the expected count.
  std::size_t passed = 0;
  for (std::size_t i = 0; i < method->paramCount; ++i) {
    if (!IsRetval(method->params[i])) ++passed;
  }
  if (params->cArgs != passed) return DISP_E_BADPARAMCOUNT;
  if (passed > 0 && !params->rgvarg) return E_INVALIDARG;

  // The table must keep paramCount within kMaxDispParams; the loop below does not check it.
  DispArg args[kMaxDispParams];
  LONG retLong = 0;
  BSTR retBstr = nullptr;
  std::size_t position = 0;  // position among the passed arguments, first parameter first
  for (std::size_t i = 0; i < method->paramCount; ++i) {
    DispParam kind = method->params[i];
    if (kind == DispParam::kRetvalLong) {
      args[i].plVal = &retLong;
      continue;
    }
    if (kind == DispParam::kRetvalBstr) {
      args[i].pbstrVal = &retBstr;
      continue;
    }
    // With three passed arguments the first is in slot 2 and the last in slot 0. Counting by
    // `position` instead of `i` keeps return values from shifting the slots.
    UINT slot = static_cast<UINT>(passed - 1 - position);  // rgvarg is in reverse order
    if (!Convert(kind, params->rgvarg[slot], args[i])) {
      if (argErr) *argErr = slot;
      return DISP_E_TYPEMISMATCH;
    }
    ++position;
  }

  HRESULT hr = method->call(self, args);
  if (FAILED(hr)) {
    if (excepinfo) {
      // Cleared first so that the string pointers are null; the method's own code travels in
      // scode, since the return value is DISP_E_EXCEPTION.
      std::memset(excepinfo, 0, sizeof(*excepinfo));
      excepinfo->scode = hr;
    }
    return DISP_E_EXCEPTION;
  }
  for (std::size_t i = 0; i < method->paramCount; ++i) {
    DispParam kind = method->params[i];
    if (kind == DispParam::kRetvalLong && result) {
      // Frees what the variant held, so the caller must pass an initialised one.
      VariantClear(result);
      result->vt = VT_I4;
      result->lVal = retLong;
    } else if (kind == DispParam::kRetvalBstr) {
      if (result) {
        VariantClear(result);
        result->vt = VT_BSTR;
        result->bstrVal = retBstr;
      } else {
        // With a result variant the string passes to the caller; without one it has no owner and
        // is freed here.
        SysFreeString(retBstr);
      }
    }
  }
  return S_OK;
}

}  // namespace trelm::atl
