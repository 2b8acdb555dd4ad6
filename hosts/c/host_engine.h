// A host's render engine, given as the C struct of trelm.h, as the IRenderEngine the component
// drives: each operation converts its arguments (BSTRs to UTF-8, RECTs to trelm_rect, the buffer
// to its pixels) and calls the host's callback.
#pragma once

#include "hosts/c/include/trelm/trelm.h"
#include "render/engine/render_engine.h"

namespace trelm::hosts {

// A new engine holding one reference for the caller, with its own copy of `engine`; its last
// Release calls engine.release. Null when memory runs out: then engine.release has not been
// called, which the caller does.
IRenderEngine* WrapHostEngine(const trelm_engine& engine);

}  // namespace trelm::hosts
