/*
 * Keeps one activation context in an atomic handle, which the create and release functions swap
 * and a guard activates for its lifetime; on other platforms the same functions do nothing.
 */
#include "platform/afx/module_state.h"

#if defined(_WIN32)

#include <atomic>

namespace trelm::afx {
namespace {

// INVALID_HANDLE_VALUE means no context, matching what CreateActCtxW gives on failure.
std::atomic<HANDLE> g_context{INVALID_HANDLE_VALUE};

}  // namespace

HRESULT CreateModuleActivationContext(void* module, unsigned resourceId) {
  ACTCTXW context = {};
  context.cbSize = sizeof(context);
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
  context.hModule = static_cast<HMODULE>(module);
  context.lpResourceName = MAKEINTRESOURCEW(resourceId);
  HANDLE handle = CreateActCtxW(&context);
  if (handle == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  // Reached only with a valid new context, so a failed creation leaves the earlier one in place.
  HANDLE previous = g_context.exchange(handle);
  if (previous != INVALID_HANDLE_VALUE) ReleaseActCtx(previous);
  return S_OK;
}

void ReleaseModuleActivationContext() {
  HANDLE previous = g_context.exchange(INVALID_HANDLE_VALUE);
  if (previous != INVALID_HANDLE_VALUE) ReleaseActCtx(previous);
}

ModuleStateGuard::ModuleStateGuard() noexcept {
  HANDLE context = g_context.load();
  if (context == INVALID_HANDLE_VALUE) return;
  ULONG_PTR cookie = 0;
  // If activation fails, m_active stays false and the destructor leaves the thread's activation
  // stack alone.
  if (ActivateActCtx(context, &cookie)) {
    m_cookie = cookie;
    m_active = true;
  }
}

ModuleStateGuard::~ModuleStateGuard() {
  if (m_active) DeactivateActCtx(0, static_cast<ULONG_PTR>(m_cookie));
}

}  // namespace trelm::afx

#else

namespace trelm::afx {

HRESULT CreateModuleActivationContext(void*, unsigned) {
  return S_OK;
}
void ReleaseModuleActivationContext() {}
ModuleStateGuard::ModuleStateGuard() noexcept = default;
ModuleStateGuard::~ModuleStateGuard() = default;

}  // namespace trelm::afx

#endif
