// The module-state guard entered at the top of every interface method. While it lives, the
// module's activation context is active, so that anything the call loads resolves against this
// module's manifest (resource 2, which declares no dependency) rather than the host's. The
// context is created once by the server module (CreateModuleActivationContext at process attach)
// and released at detach; when none was created, and on Linux, the guard does nothing.
// Guards nest; each restores what was active before it on every exit path.
#pragma once

#include <cstdint>

#include "platform/com_types.h"

namespace trelm::afx {

// Creates the activation context from manifest resource `resourceId` of `module` (an HMODULE on
// Windows) and keeps it for the guards. Linux: does nothing and gives S_OK.
HRESULT CreateModuleActivationContext(void* module, unsigned resourceId);
// Releases the context created above; guards entered later do nothing.
void ReleaseModuleActivationContext();

class ModuleStateGuard {
 public:
  ModuleStateGuard() noexcept;
  ~ModuleStateGuard();
  ModuleStateGuard(const ModuleStateGuard&) = delete;
  ModuleStateGuard& operator=(const ModuleStateGuard&) = delete;

 private:
  [[maybe_unused]] std::uintptr_t m_cookie = 0;
  [[maybe_unused]] bool m_active = false;
};

}  // namespace trelm::afx
