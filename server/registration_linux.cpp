// The registration host on Linux. There is no system registry, type library registry or RPC
// runtime: the scripts are applied to a registry that the module keeps in memory for its
// process, so that registration runs the same scripts and steps as on Windows (a malformed
// script fails here too), and the type library steps succeed without work. Linux has no thread
// locale; the emulation below keeps one per thread so that the steps still save and restore it.
#include <dlfcn.h>

#include "platform/registry/memory_registry.h"
#include "server/registration_host.h"
#include "server/scripts.h"

namespace trelm::server {
namespace {

thread_local LCID t_locale = 0x0409;

class LinuxRegistrationHost : public RegistrationHost {
 public:
  LCID GetThreadLocale() override { return t_locale; }
  void SetThreadLocale(LCID locale) override { t_locale = locale; }

  HRESULT LoadScript(int id, std::string& script) override {
    if (id == kAppIdScriptId) {
      script = AppIdScript();
    } else if (id == kClassScriptId) {
      script = ClassScript();
    } else {
      return E_INVALIDARG;
    }
    return S_OK;
  }

  registry::Registry& GetRegistry() override { return m_registry; }

  HRESULT GetModulePath(WideString& path) override {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ModuleRegistrationHost), &info) || !info.dli_fname) {
      return E_FAIL;
    }
    // File names are taken as UTF-8; the registry keeps UTF-16.
    path.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(info.dli_fname);
    while (*p) {
      char32_t c = *p++;
      int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
      for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) c = (c << 6) | (*p++ & 0x3F);
      if (c >= 0x10000) {
        c -= 0x10000;
        path += static_cast<OLECHAR>(0xD800 + (c >> 10));
        path += static_cast<OLECHAR>(0xDC00 + (c & 0x3FF));
      } else {
        path += static_cast<OLECHAR>(c);
      }
    }
    return S_OK;
  }

  HRESULT RegisterTypeLibrary() override { return S_OK; }
  HRESULT UnregisterTypeLibrary() override { return S_OK; }

 private:
  registry::MemoryRegistry m_registry;
};

}  // namespace

RegistrationHost& ModuleRegistrationHost() {
  static LinuxRegistrationHost host;
  return host;
}

}  // namespace trelm::server
