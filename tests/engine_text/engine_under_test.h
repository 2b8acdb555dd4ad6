// The render engine the golden images are drawn with: on Linux the reference engine built into
// the test, on Windows TrelmEngine.dll, loaded as a host loads it (LoadLibrary, then the class
// object from DllGetClassObject), so that both deliveries are held to the same images.
#pragma once

#include <string>

#include "platform/com_ptr.h"
#include "render/engine/render_engine.h"

namespace trelm::engine::text_test {

// Null on failure, with the reason in `why`.
ComPtr<IRenderEngine> EngineUnderTest(std::string& why);

}  // namespace trelm::engine::text_test
