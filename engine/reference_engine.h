// The reference render engine: IRenderEngine under CLSID_RenderEngine, drawing shapes, vector
// lists, text and the effect layer into the intermediate buffer. One instance serves one loaded
// region; its calls must not overlap (the system never overlaps them).
#pragma once

#include "platform/com_types.h"
#include "render/engine/render_engine.h"

namespace trelm::engine {

// A new engine holding one reference for the caller; null when memory runs out.
IRenderEngine* CreateReferenceEngine();

// A class factory for reference engines (one reference for the caller), for registration under
// CLSID_RenderEngine. Aggregation is refused with CLASS_E_NOAGGREGATION.
IClassFactory* CreateReferenceEngineFactory();

// True when no engine, factory reference or server lock made here is alive (DllCanUnloadNow).
bool ReferenceEngineCanUnload();

// Linux: makes the reference engine the class object for CLSID_RenderEngine wherever no engine
// is registered (the host's own registration always wins). Called once by a module at load;
// later calls do nothing. Windows: does nothing (the engine is registered by its own DLL).
HRESULT InstallAsDefaultEngine();

}  // namespace trelm::engine
