/*
 * Adds or removes the engine's COM class key by running one registrar script in either direction,
 * with the DLL's path substituted.
 */
#include "engine/server/engine_registration.h"

#include <new>

#include "platform/registry/registrar.h"

namespace trelm::engine {
namespace {

constexpr char kScript[] = R"(HKCR
{
  NoRemove CLSID
  {
    ForceRemove {83615B99-0EF0-467A-AA0A-3FCEDB66B07F} = s 'TrelmRegion reference render engine'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
    }
  }
}
)";

}  // namespace

HRESULT ApplyEngineRegistration(registry::Registry& registry, const WideString& modulePath,
                                bool reg) {
  try {
    // Must match the name between the percent signs in kScript; the terminating 0 ends the string.
    const OLECHAR moduleName[] = {'M', 'O', 'D', 'U', 'L', 'E', 0};
    registry::Replacements replacements;
    replacements[WideString(moduleName)] = modulePath;
    return registry::ApplyScript(registry, kScript, replacements, reg);
  } catch (const std::bad_alloc&) {
    // Turned into an HRESULT because the callers are COM exports, which no C++ exception may
    // cross.
    return E_OUTOFMEMORY;
  }
}

}  // namespace trelm::engine
