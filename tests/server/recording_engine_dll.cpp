// RecordingEngine.dll: the tests' recording render engine as an in-process COM server, registered
// under CLSID_RenderEngine so that region loads in a real COM client create it. Each engine is a
// recording engine from the test support library; every call it receives is also appended, as
// one formatted line, to the file named by the environment variable TRELM_ENGINE_LOG (when set),
// so that a client test or a script test can check what the component called.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "platform/plain_object.h"
#include "platform/registry/registrar.h"
#include "platform/registry/registry_win32.h"
#include "render/engine/render_engine.h"
#include "tests/support/recording_engine.h"

namespace {

// Builds a COM in-process server whose factory creates engines that forward every call to a
// recorder and write the recorded call to a log file. Loading stores the module handle, which
// registration later uses to find the DLL's own path. A client passes from DllGetClassObject to
// the static factory and its CreateInstance, and from there to an engine with its own call log.
// Engines and server locks share one counter, g_locks, and the DLL may be unloaded only while it
// is zero.
HMODULE g_module = nullptr;
std::atomic<LONG> g_locks{0};

// Opens and closes the file for each line, so a reader sees a call as soon as it has returned. If
// the file cannot be opened, the line is dropped and the call itself is unaffected.
void AppendToLog(const std::string& line) {
  wchar_t path[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"TRELM_ENGINE_LOG", path, MAX_PATH);
  // Zero means the variable is unset or empty. When the buffer is too small, the function returns
  // the size it needs and the buffer holds no usable path, so a value of MAX_PATH or more also
  // turns logging off.
  if (n == 0 || n >= MAX_PATH) return;
  if (FILE* file = _wfopen(path, L"ab")) {
    std::fputs((line + "\n").c_str(), file);
    std::fclose(file);
  }
}

// Hands every call to a recording engine and logs the call as that engine recorded it.
class LoggingEngine final
    : public trelm::com::PlainObject<trelm::com::Implements<IRenderEngine, IID_IRenderEngine>> {
 public:
  // A live engine counts as a lock on the DLL until its destructor runs. The EngineLog is new for
  // each engine, so Log never picks up a call made on another one.
  LoggingEngine()
      : m_engine(new trelm::testsupport::RecordingEngine(
            {}, std::make_shared<trelm::testsupport::EngineLog>())) {
    ++g_locks;
  }

  HRESULT STDMETHODCALLTYPE SetRegionFile(BSTR path) override {
    return Log(m_engine->SetRegionFile(path));
  }
  HRESULT STDMETHODCALLTYPE SetTextWidth(LONG width) override {
    return Log(m_engine->SetTextWidth(width));
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3205(LONG value) override {
    return Log(m_engine->SetTextValue3205(value));
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3204(LONG value) override {
    return Log(m_engine->SetTextValue3204(value));
  }
  HRESULT STDMETHODCALLTYPE SetTextValue3206(LONG value) override {
    return Log(m_engine->SetTextValue3206(value));
  }
  HRESULT STDMETHODCALLTYPE EndText() override { return Log(m_engine->EndText()); }
  HRESULT STDMETHODCALLTYPE SetText(BSTR text, LONG value3202, LONG value3203) override {
    return Log(m_engine->SetText(text, value3202, value3203));
  }
  HRESULT STDMETHODCALLTYPE RenderText(RECT* draw, RECT* box, RECT* clip, BYTE* buffer,
                                       LONG bytes) override {
    return Log(m_engine->RenderText(draw, box, clip, buffer, bytes));
  }
  HRESULT STDMETHODCALLTYPE RenderShape(LONG type, RECT* draw, RECT* rect, RECT* clip, LONG drawId,
                                        BYTE* buffer, LONG pixels) override {
    return Log(m_engine->RenderShape(type, draw, rect, clip, drawId, buffer, pixels));
  }
  HRESULT STDMETHODCALLTYPE RenderVectorList(RECT* draw, RECT* rect, RECT* clip, LONG vectorId,
                                             LONG drawId, BYTE* buffer, LONG pixels) override {
    return Log(m_engine->RenderVectorList(draw, rect, clip, vectorId, drawId, buffer, pixels));
  }
  HRESULT STDMETHODCALLTYPE RenderEffectLayer(RECT* draw, BYTE* buffer, LONG bytes, BSTR effectPath,
                                              LONG mode) override {
    return Log(m_engine->RenderEffectLayer(draw, buffer, bytes, effectPath, mode));
  }

 private:
  // Gives back the reference held since construction; m_engine is a raw pointer, so nothing else
  // would do it.
  ~LoggingEngine() override {
    m_engine->Release();
    --g_locks;
  }
  // The argument is evaluated first, so the recorder has already stored the call when this runs
  // and the last entry is the one to write. The recorder's result goes back to the client
  // unchanged, failures included.
  HRESULT Log(HRESULT hr) {
    std::vector<trelm::testsupport::EngineCall> calls = m_engine->calls();
    if (!calls.empty()) AppendToLog(trelm::testsupport::FormatCall(calls.back()));
    return hr;
  }

  trelm::testsupport::RecordingEngine* m_engine;
};

class EngineFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One static instance; references do not count.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Aggregation is refused because the engine has no support for an outer object; *out is
    // already null by then.
    if (outer) return CLASS_E_NOAGGREGATION;
    LoggingEngine* engine = new (std::nothrow) LoggingEngine;
    if (!engine) return E_OUTOFMEMORY;
    HRESULT hr = engine->QueryInterface(iid, out);
    // Drops the creator's reference. After a successful QueryInterface the client holds the only
    // one left; after a failed one this destroys the engine, which also lowers g_locks again.
    engine->Release();
    return hr;
  }
  // Locks and unlocks must balance, since DllCanUnloadNow tests for exactly zero.
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      ++g_locks;
    } else {
      --g_locks;
    }
    return S_OK;
  }
};

EngineFactory g_factory;

// ApplyScript replaces %MODULE% with the DLL's path. The GUID must be the value of
// CLSID_RenderEngine, or COM would look up a class that DllGetClassObject refuses. NoRemove keeps
// the shared CLSID key when the script is undone.
constexpr char kScript[] =
    "HKCR\r\n{\r\n\tNoRemove CLSID\r\n\t{\r\n"
    "\t\tForceRemove {83615B99-0EF0-467A-AA0A-3FCEDB66B07F} = s 'Recording render engine'\r\n"
    "\t\t{\r\n\t\t\tInprocServer32 = s '%MODULE%'\r\n\t\t\t{\r\n"
    "\t\t\t\tval ThreadingModel = s 'Both'\r\n\t\t\t}\r\n\t\t}\r\n\t}\r\n}\r\n";

HRESULT Apply(bool reg) {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  // A path that does not fit is cut off and reported with n equal to MAX_PATH. Failing here keeps
  // a truncated path out of InprocServer32.
  if (n == 0 || n >= MAX_PATH) return E_FAIL;
  trelm::registry::Win32Registry registry;
  return trelm::registry::ApplyScript(registry, kScript, {{L"MODULE", trelm::WideString(path, n)}},
                                      reg);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Apply needs this handle: with a null one, GetModuleFileNameW would return the path of the
    // host executable.
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" HRESULT STDMETHODCALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The factory makes one class only. For any other class *out stays null, having been cleared
  // above.
  if (!IsEqualCLSID(clsid, CLSID_RenderEngine)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

extern "C" HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  return g_locks == 0 ? S_OK : S_FALSE;
}
extern "C" HRESULT STDMETHODCALLTYPE DllRegisterServer() {
  return Apply(true);
}
extern "C" HRESULT STDMETHODCALLTYPE DllUnregisterServer() {
  return Apply(false);
}
