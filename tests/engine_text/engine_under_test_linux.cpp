/*
 * Wraps a newly made reference engine in a smart pointer, and gives a reason when there is none.
 */
#include "engine/reference_engine.h"
#include "tests/engine_text/engine_under_test.h"

namespace trelm::engine::text_test {

ComPtr<IRenderEngine> EngineUnderTest(std::string& why) {
  ComPtr<IRenderEngine> engine;
  engine.Attach(CreateReferenceEngine());
  if (!engine) why = "the reference engine could not be made";
  return engine;
}

}  // namespace trelm::engine::text_test
