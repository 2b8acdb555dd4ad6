// A render engine that draws nothing: every operation succeeds and leaves the buffer as it is.
// It lets the draw pipeline run on its own (tools, benchmarks) where no real engine exists.
#pragma once

#include "platform/com_types.h"
#include "render/engine/render_engine.h"

namespace trelm::render {

// A new idle engine holding one reference for the caller; null when it cannot be allocated.
IRenderEngine* CreateIdleRenderEngine();

// A class factory for idle engines (one reference for the caller), for registration under
// CLSID_RenderEngine. Aggregation is refused with CLASS_E_NOAGGREGATION.
IClassFactory* CreateIdleRenderEngineFactory();

}  // namespace trelm::render
