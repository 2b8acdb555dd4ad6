// The render engine TrelmRegion.so draws with: the reference engine, as the class object for
// CLSID_RenderEngine wherever the host registers no engine of its own. The choice is made here,
// where the module is put together, so that neither the server nor the engine knows the other.
#include "engine/reference_engine.h"

namespace {

struct DefaultEngine {
  DefaultEngine() { trelm::engine::InstallAsDefaultEngine(); }
} g_defaultEngine;

}  // namespace
