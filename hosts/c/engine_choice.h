// The render engine libtrelm draws with, decided here where the library is put together: the
// host's engine for an open that brings one, the reference engine for every other.
//
// The component creates its engine by class (CLSID_RenderEngine) during the load, on the thread
// that loads. The library's class object for that class gives the engine that the open running on
// the calling thread brought, so that opens on other threads at the same time are not affected.
#pragma once

#include "platform/com_types.h"
#include "render/engine/render_engine.h"

namespace trelm::hosts {

// Makes the library's class object the one for CLSID_RenderEngine; once it succeeded, later calls
// do nothing. Thread-safe.
HRESULT InstallEngineChoice();

// While it lives, loads on this thread are drawn by `engine` (held, with a reference of its own);
// a null engine stands for the reference engine. Nests: the one before is restored.
class ScopedLoadEngine {
 public:
  explicit ScopedLoadEngine(IRenderEngine* engine);
  ~ScopedLoadEngine();
  ScopedLoadEngine(const ScopedLoadEngine&) = delete;
  ScopedLoadEngine& operator=(const ScopedLoadEngine&) = delete;

 private:
  IRenderEngine* m_previous;
};

}  // namespace trelm::hosts
