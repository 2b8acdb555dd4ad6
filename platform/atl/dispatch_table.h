// Late binding without type information: an interface describes its methods in a table (name,
// DISPID, parameter kinds, and a thunk that makes the early-bound call), and GetIDsOfNames and
// Invoke work from that table. The Linux build's IDispatch uses it; it answers the way an
// IDispatch answered from a type library does for the parameter kinds below:
// - names are matched without regard to ASCII letter case; only method names are known, so any
//   further name (a parameter name) gives DISP_E_UNKNOWNNAME with DISPID_UNKNOWN in its slot;
// - arguments are positional (rgvarg holds them last parameter first); named arguments give
//   DISP_E_NONAMEDARGS and a wrong count DISP_E_BADPARAMCOUNT;
// - an [in] LONG takes VT_I4, VT_I2, VT_UI1, VT_BOOL or VT_EMPTY (0), also by reference or
//   through a by-reference variant; an [in] BSTR takes VT_BSTR or VT_EMPTY (a NULL BSTR), also by
//   reference or through a by-reference variant; an [out] LONG* takes VT_BYREF|VT_I4 and an
//   [out] BYTE* VT_BYREF|VT_UI1; anything else gives DISP_E_TYPEMISMATCH with *puArgErr set to
//   the argument's position in rgvarg;
// - an [out, retval] parameter is not passed: on success its value goes into pVarResult (VT_I4
//   or VT_BSTR; the BSTR then belongs to the caller), or is freed when pVarResult is null;
// - a method that fails gives DISP_E_EXCEPTION, with its result in EXCEPINFO::scode.
#pragma once

#include <cstddef>
#include <span>

#include "platform/atl/dispatch_types.h"

namespace trelm::atl {

enum class DispParam : unsigned char {
  kInLong,
  kInBstr,
  kOutLong,     // [out] LONG*
  kOutBytes,    // [out] BYTE*
  kRetvalLong,  // [out, retval] LONG*
  kRetvalBstr,  // [out, retval] BSTR*
};

// The value of one parameter for the early-bound call; which member is used follows the kind.
struct DispArg {
  LONG lVal = 0;
  BSTR bstrVal = nullptr;
  LONG* plVal = nullptr;
  BYTE* pbVal = nullptr;
  BSTR* pbstrVal = nullptr;
};

constexpr std::size_t kMaxDispParams = 4;

struct DispMethod {
  const OLECHAR* name;
  DISPID id;
  std::size_t paramCount;
  DispParam params[kMaxDispParams];
  // Makes the call on `self` (the interface the table describes) with the arguments in
  // parameter order.
  HRESULT (*call)(IDispatch* self, const DispArg* args);
};

HRESULT DispatchGetIDsOfNames(std::span<const DispMethod> methods, REFIID riid, LPOLESTR* names,
                              UINT count, DISPID* ids);

HRESULT DispatchInvoke(std::span<const DispMethod> methods, IDispatch* self, DISPID id, REFIID riid,
                       WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepinfo,
                       UINT* argErr);

}  // namespace trelm::atl
