/*
 * Defines the process-wide module object, which caches the global interface table and supplies the
 * APPID text for the registry scripts. The table is fetched under the critical section on the
 * first request and stays cached until the destructor releases it after the class factories.
 */
#include "server/module.h"

#include <new>

#include "server/class_table.h"

CTrelmRegionModule _AtlModule;

CTrelmRegionModule::CTrelmRegionModule() : m_libid(trelm::server::kLibId) {}

CTrelmRegionModule::~CTrelmRegionModule() {
  // The class table's cached factories and the global interface table belong to the process
  // until the module goes away.
  trelm::server::ReleaseClassObjects();
#if defined(_WIN32)
  if (m_git) m_git->Release();
#endif
  m_git = nullptr;
}

HRESULT CTrelmRegionModule::GetGITPtr(IGlobalInterfaceTable** git) {
  if (!git) return E_POINTER;
  *git = nullptr;
#if defined(_WIN32)
  // Held until the caller's reference is added, so two first callers cannot both create the table.
  std::lock_guard<std::mutex> lock(m_cs);
  if (!m_git) {
    HRESULT hr = CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&m_git));
    if (FAILED(hr)) {
      m_git = nullptr;
      return hr;
    }
  }
  m_git->AddRef();
  *git = m_git;
  return S_OK;
#else
  return E_NOTIMPL;
#endif
}

HRESULT CTrelmRegionModule::AddCommonRGSReplacements(trelm::registry::Replacements& replacements) {
  try {
    const char* appId = trelm::server::kAppIdString;
    // The array size counts the terminating null; subtracting 1 copies just the 38 characters of
    // the identifier.
    replacements[trelm::WideString{'A', 'P', 'P', 'I', 'D'}] =
        trelm::WideString(appId, appId + sizeof(trelm::server::kAppIdString) - 1);
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
