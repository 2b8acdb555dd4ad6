/*
 * Loads an interface's type information on demand and forwards the late-binding calls to it.
 * GetTypeInfo, GetIDsOfNames and Invoke go through GetTI, which calls Load while the holder is
 * empty and hands out a counted reference. One mutex covers loading, the library path and the list
 * of loaded holders that ReleaseAll empties.
 */
#include "platform/atl/type_info_holder.h"

#if defined(_WIN32)

#include <string>

namespace trelm::atl {
namespace {

// Guards the first load, the list of holders and the library path.
std::mutex& HolderMutex() {
  static std::mutex mutex;
  return mutex;
}
CComTypeInfoHolder* g_holders = nullptr;
std::wstring g_libraryPath;  // empty: the module's own file

// The file of the module (DLL or program) that holds this code.
std::wstring ModuleFilePath() {
  HMODULE module = nullptr;
  // The function's own address identifies the module. The reference count stays unchanged, so the
  // handle needs no FreeLibrary.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&ModuleFilePath), &module)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut off, so the buffer doubles, from
    // 260 to 520 characters at first, and the call is repeated.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

void SetTypeLibraryPath(const OLECHAR* path) {
  std::lock_guard lock(HolderMutex());
  g_libraryPath = path ? path : L"";
}

// The caller must hold HolderMutex. The holder is filled and linked only on success, so a failed
// load is tried again by the next GetTI.
HRESULT CComTypeInfoHolder::Load() {
  ITypeLib* library = nullptr;
  HRESULT hr = LoadRegTypeLib(*m_plibid, m_wMajor, m_wMinor, LOCALE_NEUTRAL, &library);
  if (FAILED(hr)) {
    std::wstring path = g_libraryPath.empty() ? ModuleFilePath() : g_libraryPath;
    if (path.empty()) return E_FAIL;
    hr = LoadTypeLib(path.c_str(), &library);
    if (FAILED(hr)) return hr;
  }
  ITypeInfo* info = nullptr;
  hr = library->GetTypeInfoOfGuid(*m_pguid, &info);
  library->Release();
  if (FAILED(hr)) return hr;
  m_pInfo = info;
  m_next = g_holders;
  g_holders = this;
  return S_OK;
}

HRESULT CComTypeInfoHolder::GetTI(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  std::lock_guard lock(HolderMutex());
  if (!m_pInfo) {
    HRESULT hr = Load();
    if (FAILED(hr)) return hr;
  }
  // Counted under the lock, so a concurrent ReleaseAll cannot drop the last reference before the
  // caller has its own.
  m_pInfo->AddRef();
  *info = m_pInfo;
  return S_OK;
}

HRESULT CComTypeInfoHolder::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  return GetTI(info);
}

HRESULT CComTypeInfoHolder::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  ITypeInfo* info = nullptr;
  HRESULT hr = GetTI(&info);
  if (FAILED(hr)) return hr;
  hr = info->GetIDsOfNames(names, count, ids);
  info->Release();
  return hr;
}

HRESULT CComTypeInfoHolder::Invoke(IDispatch* self, DISPID id, REFIID riid, LCID, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepinfo,
                                   UINT* argErr) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  ITypeInfo* info = nullptr;
  HRESULT hr = GetTI(&info);
  if (FAILED(hr)) return hr;
  // Runs on the local reference with the mutex free: the called method may come back into GetTI,
  // and std::mutex cannot be entered twice by one thread.
  hr = info->Invoke(self, id, flags, params, result, excepinfo, argErr);
  info->Release();
  return hr;
}

void CComTypeInfoHolder::Release() {
  if (ITypeInfo* info = m_pInfo) {
    m_pInfo = nullptr;
    info->Release();
  }
}

void CComTypeInfoHolder::ReleaseAll() {
  std::lock_guard lock(HolderMutex());
  for (CComTypeInfoHolder* h = g_holders; h;) {
    // The link is read before it is cleared. An emptied, unlinked holder can load and join the
    // list again.
    CComTypeInfoHolder* next = h->m_next;
    h->Release();
    h->m_next = nullptr;
    h = next;
  }
  g_holders = nullptr;
}

}  // namespace trelm::atl

#else

namespace trelm::atl {

// There is no type library on Linux: nothing is loaded, nothing to release.
void SetTypeLibraryPath(const OLECHAR*) {}
// CAtlModule's destructor calls this on Linux too, so the definition has to exist.
void CComTypeInfoHolder::ReleaseAll() {}

}  // namespace trelm::atl

#endif
