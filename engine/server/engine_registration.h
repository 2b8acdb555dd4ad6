// What registering TrelmEngine.dll writes: its own class key under CLSID_RenderEngine and
// nothing else ("CLSID\{83615B99-...}" with a name, and InprocServer32 naming the module with
// ThreadingModel "Both"). Unregistration removes that key and leaves "CLSID" alone.
#pragma once

#include "platform/registry/registry.h"
#include "platform/wide_string.h"

namespace trelm::engine {

// `reg` true registers, false unregisters; `modulePath` is the DLL's full path.
HRESULT ApplyEngineRegistration(registry::Registry& registry, const WideString& modulePath,
                                bool reg);

}  // namespace trelm::engine
