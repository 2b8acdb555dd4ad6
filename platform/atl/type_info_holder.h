// The type information of one dual interface, loaded from its type library on first use and kept
// until the server module is destroyed (CComTypeInfoHolder::ReleaseAll, run by CAtlModule's
// destructor). The library is looked up as registered (LoadRegTypeLib with its LIBID and version,
// neutral locale); when it is not registered, it is loaded from the type library file path
// (SetTypeLibraryPath), by default the file of the module that holds this code, which embeds the
// library as its TYPELIB resource 1.
//
// Only Windows has type information; on Linux the holder keeps nothing and the dispatch layer
// works from the method table of the interface (dispatch_table.h).
#pragma once

#include <mutex>

#include "platform/atl/dispatch_types.h"
#include "platform/com_types.h"

namespace trelm::atl {

// Replaces the file that the type library is loaded from when it is not registered; null
// restores the module's own file. Tests point it at the generated .tlb file.
void SetTypeLibraryPath(const OLECHAR* path);

class CComTypeInfoHolder {
 public:
  CComTypeInfoHolder(const IID* iid, const GUID* libid, WORD major, WORD minor)
      : m_pguid(iid), m_plibid(libid), m_wMajor(major), m_wMinor(minor) {}
  CComTypeInfoHolder(const CComTypeInfoHolder&) = delete;
  CComTypeInfoHolder& operator=(const CComTypeInfoHolder&) = delete;

#if defined(_WIN32)
  // The interface's type information with a new reference; loaded on the first call.
  HRESULT GetTI(ITypeInfo** info);
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info);
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
  HRESULT Invoke(IDispatch* self, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                 VARIANT* result, EXCEPINFO* excepinfo, UINT* argErr);
#endif

  // Releases the type information of every holder (the module's destruction).
  static void ReleaseAll();

 private:
#if defined(_WIN32)
  HRESULT Load();
  void Release();

  ITypeInfo* m_pInfo = nullptr;
  CComTypeInfoHolder* m_next = nullptr;  // list of the holders that hold information
#endif
  [[maybe_unused]] const IID* m_pguid;
  [[maybe_unused]] const GUID* m_plibid;
  [[maybe_unused]] WORD m_wMajor;
  [[maybe_unused]] WORD m_wMinor;
};

}  // namespace trelm::atl
