// The module that serves the objects of this layer: its lock count keeps the server loaded while
// an object, a class factory reference handed out or a LockServer(TRUE) lives. The server's module
// object derives from CAtlModule; constructing it makes it the process's current module, and every
// object of the layer raises its lock count while it lives. Without a module (unit tests that link
// the objects directly) objects are counted by nobody.
#pragma once

#include <atomic>

#include "platform/com_types.h"

namespace trelm::atl {

class CAtlModule {
 public:
  CAtlModule();
  CAtlModule(const CAtlModule&) = delete;
  CAtlModule& operator=(const CAtlModule&) = delete;
  // Stops being the current module and releases the type information cached for the process.
  virtual ~CAtlModule();

  virtual LONG Lock();
  virtual LONG Unlock();
  virtual LONG GetLockCount();

  // The module constructed last and not yet destroyed; null when there is none.
  static CAtlModule* Current();

 protected:
  std::atomic<LONG> m_nLockCnt{0};
};

// Raise and lower the current module's lock count (nothing when there is no module).
void LockModule();
void UnlockModule();

}  // namespace trelm::atl
