// A render engine for the hardening tests and fuzzers. It paints a solid, valid premultiplied
// pixel over each element's rectangle (clipped to the draw rectangle) and touches the first and
// last byte of the buffer for the effect layer, so that a draw that hands the engine a buffer
// shorter than the sizes it passes is caught by AddressSanitizer, and the image depends on what
// was loaded. It also checks that the byte and pixel counts agree with the draw rectangle and
// counts every disagreement.
#pragma once

#include <cstdint>

#include "platform/class_object_registration.h"
#include "platform/com_types.h"

namespace trelm::hardening {

// Calls whose sizes disagreed with their draw rectangle, over all instances since start.
std::uint64_t EngineArgumentMismatches();
// RenderText, RenderShape and RenderVectorList calls, over all instances since start.
std::uint64_t EngineElementCalls();
// Engine instances alive now.
std::int64_t LiveEngines();

// Registers the painting engine's class factory for CLSID_RenderEngine while it lives (on Windows
// the thread must be in an apartment: trelm-testsupport-main).
class ScopedPaintingEngine : public com::ClassObjectRegistration {
 public:
  ScopedPaintingEngine();
};

}  // namespace trelm::hardening
