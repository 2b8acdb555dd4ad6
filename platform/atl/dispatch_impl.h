// IDispatchImpl: the IDispatch half of a dual interface I.
// On Windows the four methods are answered from the interface's type information (the type
// library, CComTypeInfoHolder): GetTypeInfoCount gives 1, and a late-bound caller reaches the
// methods through the type library's Invoke.
// On Linux there is no type information: GetTypeInfoCount gives 0, GetTypeInfo gives
// DISP_E_BADINDEX, and GetIDsOfNames and Invoke work from the interface's method table,
// DispatchMethodsOf<I>() (dispatch_table.h), which the interface's owner defines.
#pragma once

#include <span>

#include "platform/atl/dispatch_table.h"
#include "platform/atl/dispatch_types.h"
#include "platform/atl/type_info_holder.h"

namespace trelm::atl {

// The late-binding table of interface I; defined next to the interface.
template <class I>
std::span<const DispMethod> DispatchMethodsOf();

template <class I, const IID* piid, const GUID* plibid, WORD wMajor = 1, WORD wMinor = 0>
class IDispatchImpl : public I {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
#if defined(_WIN32)
    *pctinfo = 1;
#else
    *pctinfo = 0;
#endif
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override {
#if defined(_WIN32)
    return s_typeInfo.GetTypeInfo(iTInfo, lcid, ppTInfo);
#else
    (void)iTInfo;
    (void)lcid;
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
#endif
  }

  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override {
#if defined(_WIN32)
    return s_typeInfo.GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
#else
    (void)lcid;
    return DispatchGetIDsOfNames(DispatchMethodsOf<I>(), riid, rgszNames, cNames, rgDispId);
#endif
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                   DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
#if defined(_WIN32)
    return s_typeInfo.Invoke(static_cast<I*>(this), dispIdMember, riid, lcid, wFlags, pDispParams,
                             pVarResult, pExcepInfo, puArgErr);
#else
    (void)lcid;
    return DispatchInvoke(DispatchMethodsOf<I>(), static_cast<I*>(this), dispIdMember, riid, wFlags,
                          pDispParams, pVarResult, pExcepInfo, puArgErr);
#endif
  }

#if defined(_WIN32)
 private:
  static inline CComTypeInfoHolder s_typeInfo{piid, plibid, wMajor, wMinor};
#endif
};

}  // namespace trelm::atl
