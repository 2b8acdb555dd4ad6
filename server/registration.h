// The module's registration and unregistration steps, written against what they need from the
// platform so that their order, their first-failure rule and the restoring of the thread locale
// hold on every platform and can be shown with a failing registry.
#pragma once

#include <string>

#include "platform/registry/registrar.h"
#include "platform/registry/registry.h"

namespace trelm::server {

// The system default locale, under which the scripts are applied.
inline constexpr LCID kLocaleSystemDefault = 0x0800;

class RegistrationHost {
 public:
  virtual ~RegistrationHost() = default;
  virtual LCID GetThreadLocale() = 0;
  virtual void SetThreadLocale(LCID locale) = 0;
  // The registry script resource `id` (101 or 103) of the module.
  virtual HRESULT LoadScript(int id, std::string& script) = 0;
  virtual registry::Registry& GetRegistry() = 0;
  // The full path of the module file (the MODULE replacement).
  virtual HRESULT GetModulePath(WideString& path) = 0;
  // RegisterTypeLib on the type library of the module file / UnRegisterTypeLib for the LIBID,
  // version 1.0, locale 0, 32-bit Windows.
  virtual HRESULT RegisterTypeLibrary() = 0;
  virtual HRESULT UnregisterTypeLibrary() = 0;
};

// Under the system default locale: the AppID script, then the class script and the type library.
// The thread's locale is restored on every path; the first failure is returned.
HRESULT RegisterModule(RegistrationHost& host);

// Under the system default locale: the class script and the type library, then, if both
// succeeded, the AppID script. The locale is restored on every path; the first failure is
// returned.
HRESULT UnregisterModule(RegistrationHost& host);

}  // namespace trelm::server
