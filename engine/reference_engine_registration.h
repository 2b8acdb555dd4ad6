// The reference engine registered for CLSID_RenderEngine in this process while the object lives,
// as a host that draws with it has it: for tests, benchmarks and the draw timer (on Windows the
// thread must be in an apartment).
#pragma once

#include "engine/reference_engine.h"
#include "platform/class_object_registration.h"
#include "platform/com_ptr.h"

namespace trelm::engine {

class ReferenceEngineRegistration : public com::ClassObjectRegistration {
 public:
  ReferenceEngineRegistration() : ClassObjectRegistration(CLSID_RenderEngine, NewFactory().Get()) {}

 private:
  // Released once the registration holds its own reference.
  static ComPtr<IClassFactory> NewFactory() {
    ComPtr<IClassFactory> factory;
    factory.Attach(CreateReferenceEngineFactory());
    return factory;
  }
};

}  // namespace trelm::engine
