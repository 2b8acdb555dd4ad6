// CTrelmRegionModule: the DLL module object. It holds the module's lock count (objects, outside
// references to the class factory and LockServer(TRUE) each hold one), the critical section under
// which the class factory is created, the process's global interface table once someone asks for
// it, and the replacements common to both registry scripts.
#pragma once

#include <mutex>

#include "platform/atl/module.h"
#include "platform/com_types.h"
#include "platform/registry/registrar.h"

#if defined(_WIN32)
#include <objidl.h>
#else
struct IGlobalInterfaceTable;
#endif

namespace trelm::server {

// {3E521818-4AC1-4BB7-8641-8A0C40948185}
inline constexpr GUID kLibId = {
    0x3E521818, 0x4AC1, 0x4BB7, {0x86, 0x41, 0x8A, 0x0C, 0x40, 0x94, 0x81, 0x85}};
inline constexpr char kAppIdString[] = "{95D3438D-DB8E-48BB-8E4B-27142DEF8567}";

}  // namespace trelm::server

// Constructing it makes it the process's current module (trelm::atl::CAtlModule), so every
// component object raises its lock count while it lives. Lock, Unlock and GetLockCount are the
// base's interlocked counter; each gives the new count.
class CTrelmRegionModule : public trelm::atl::CAtlModule {
 public:
  CTrelmRegionModule();
  ~CTrelmRegionModule() override;
  // The process's global interface table, created on the first request; the caller receives a
  // reference of its own. Linux has no such table: E_NOTIMPL.
  virtual HRESULT GetGITPtr(IGlobalInterfaceTable** git);
  // Adds APPID.
  virtual HRESULT AddCommonRGSReplacements(trelm::registry::Replacements& replacements);

  std::mutex& CriticalSection() { return m_cs; }
  const GUID& LibId() const { return m_libid; }

 private:
  std::mutex m_cs;
  IGlobalInterfaceTable* m_git = nullptr;
  GUID m_libid;
};

extern CTrelmRegionModule _AtlModule;
