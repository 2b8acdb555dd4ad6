/*
 * Loads the engine DLL, finds its exported class-object function, asks that for a class factory
 * and the factory for an engine. Each step that fails fills in the reason and returns the still
 * empty pointer, so a non-null result means that all of them succeeded.
 */
#include <windows.h>

#include <cstdio>

#include "tests/engine_text/engine_under_test.h"

namespace trelm::engine::text_test {

ComPtr<IRenderEngine> EngineUnderTest(std::string& why) {
  ComPtr<IRenderEngine> engine;
  // The build puts TrelmEngine.dll beside the test program, where LoadLibrary looks first. The
  // module stays loaded for the program's life.
  HMODULE module = LoadLibraryW(L"TrelmEngine.dll");
  if (!module) {
    why = "TrelmEngine.dll could not be loaded";
    return engine;
  }
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  const auto get = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  if (!get) {
    why = "TrelmEngine.dll has no DllGetClassObject";
    return engine;
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = get(CLSID_RenderEngine, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || !factory) {
    why = "DllGetClassObject failed";
    return engine;
  }
  IRenderEngine* made = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IRenderEngine, reinterpret_cast<void**>(&made));
  // The factory is needed for this one call only, so its reference is dropped before the result is
  // checked and both outcomes release it.
  factory->Release();
  if (FAILED(hr) || !made) {
    char text[64];
    std::snprintf(text, sizeof text, "CreateInstance failed: 0x%08lx",
                  static_cast<unsigned long>(hr));
    why = text;
    return engine;
  }
  engine.Attach(made);
  return engine;
}

}  // namespace trelm::engine::text_test
