/*
 * Applies or removes the module's two registry scripts and its type library through a
 * RegistrationHost. RegisterModule and UnregisterModule hold a locale scope while ApplyResource
 * gathers the replacements, loads a script and hands both to the registrar. They stop at the first
 * failed HRESULT, and earlier steps are not undone here.
 */
#include "server/registration.h"

#include <new>

#include "server/module.h"
#include "server/scripts.h"

namespace trelm::server {
namespace {

// Sets the system default locale for its lifetime and puts the caller's back on every exit.
class ThreadLocaleScope {
 public:
  explicit ThreadLocaleScope(RegistrationHost& host)
      : m_host(host), m_saved(host.GetThreadLocale()) {
    m_host.SetThreadLocale(kLocaleSystemDefault);
  }
  ~ThreadLocaleScope() { m_host.SetThreadLocale(m_saved); }
  ThreadLocaleScope(const ThreadLocaleScope&) = delete;
  ThreadLocaleScope& operator=(const ThreadLocaleScope&) = delete;

 private:
  RegistrationHost& m_host;
  LCID m_saved;
};

HRESULT Replacements(RegistrationHost& host, bool withModule, trelm::registry::Replacements& out) {
  HRESULT hr = _AtlModule.AddCommonRGSReplacements(out);
  // Also the successful exit for a script that needs no MODULE; hr then holds the success code
  // from the common replacements.
  if (FAILED(hr) || !withModule) return hr;
  WideString path;
  if (FAILED(hr = host.GetModulePath(path))) return hr;
  out[WideString{'M', 'O', 'D', 'U', 'L', 'E'}] = path;
  return S_OK;
}

// `reg` picks the direction: the same script text registers with true and unregisters with false.
HRESULT ApplyResource(RegistrationHost& host, int id, bool withModule, bool reg) {
  trelm::registry::Replacements replacements;
  HRESULT hr = Replacements(host, withModule, replacements);
  if (FAILED(hr)) return hr;
  std::string script;
  if (FAILED(hr = host.LoadScript(id, script))) return hr;
  return registry::ApplyScript(host.GetRegistry(), script, replacements, reg);
}

}  // namespace

HRESULT RegisterModule(RegistrationHost& host) {
  try {
    // Lives inside the try, so unwinding restores the locale before the handler turns bad_alloc
    // into E_OUTOFMEMORY.
    ThreadLocaleScope locale(host);
    HRESULT hr = ApplyResource(host, kAppIdScriptId, false, true);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = ApplyResource(host, kClassScriptId, true, true))) return hr;
    return host.RegisterTypeLibrary();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT UnregisterModule(RegistrationHost& host) {
  try {
    ThreadLocaleScope locale(host);
    // The class script names the module's path, so its replacements include MODULE here too.
    HRESULT hr = ApplyResource(host, kClassScriptId, true, false);
    if (FAILED(hr)) return hr;
    if (FAILED(hr = host.UnregisterTypeLibrary())) return hr;
    return ApplyResource(host, kAppIdScriptId, false, false);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace trelm::server
