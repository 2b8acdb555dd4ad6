// A render engine for tests: it records every call with its arguments (copies of the rectangles,
// the BSTR text as a WideString, the buffer pointer and size) and can be told to refuse the region
// file or to write into the buffer it is handed, as a real engine's output would.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/class_object_registration.h"
#include "platform/com_ptr.h"
#include "platform/com_types.h"
#include "platform/plain_object.h"
#include "platform/wide_string.h"
#include "render/engine/render_engine.h"
#include "render/engine/touched_area.h"

namespace trelm::testsupport {

enum class EngineMethod {
  SetRegionFile,
  SetTextWidth,
  SetTextValue3205,
  SetTextValue3204,
  SetTextValue3206,
  EndText,
  SetText,
  RenderText,
  RenderShape,
  RenderVectorList,
  RenderEffectLayer,
  // IRenderEngineTouchedArea, answered only when the behaviour gives a touched area.
  BeginTouchedArea,
  GetTouchedArea,
};

const char* EngineMethodName(EngineMethod method);

// One call. `values` holds the LONG arguments in declaration order (SetText: value3202,
// value3203; RenderShape: type, drawId; RenderVectorList: vectorId, drawId; RenderEffectLayer:
// mode); `rects` the RECT arguments in order; `text` the BSTR argument (SetRegionFile: the path,
// SetText: the page text, RenderEffectLayer: the effect path); `size` the buffer's byte or pixel
// count.
struct EngineCall {
  EngineMethod method = EngineMethod::SetRegionFile;
  std::vector<LONG> values;
  std::vector<RECT> rects;
  WideString text;
  bool textIsNull = false;
  BYTE* buffer = nullptr;
  LONG size = 0;

  friend bool operator==(const EngineCall& a, const EngineCall& b);
};

// An expected call, for comparisons in tests.
EngineCall MakeCall(EngineMethod method, std::vector<LONG> values = {},
                    std::vector<RECT> rects = {}, WideString text = {}, BYTE* buffer = nullptr,
                    LONG size = 0);

std::string FormatCall(const EngineCall& call);
std::string FormatCalls(const std::vector<EngineCall>& calls);
std::ostream& operator<<(std::ostream& out, const EngineCall& call);

// Called for RenderText, RenderShape, RenderVectorList and RenderEffectLayer with the call (as
// recorded) and the buffer, so that a test can put the engine's output into the buffer.
using RenderCallback = std::function<void(const EngineCall& call, BYTE* buffer)>;

// How engines made by the factory behave.
struct EngineBehaviour {
  HRESULT createResult = S_OK;         // returned by the factory's CreateInstance when failing
  HRESULT setRegionFileResult = S_OK;  // returned by SetRegionFile
  bool refuseInterface = false;        // QueryInterface(IID_IRenderEngine) fails: E_NOINTERFACE
  bool nullInterface = false;          // QueryInterface(IID_IRenderEngine) succeeds with null
  RenderCallback render;
  // When set, the engine answers IRenderEngineTouchedArea: GetTouchedArea gives these
  // rectangles (as many as fit the capacity) and the result `touchedResult`, with the count
  // `touchedCount` instead of their number when that is not -1.
  std::optional<std::vector<RECT>> touched;
  HRESULT touchedResult = S_OK;
  LONG touchedCount = -1;
  // Called for every call of IRenderEngine, once it is recorded (before `render`), on the
  // caller's thread: a test can call back into the object that drives the engine.
  std::function<void(const EngineCall& call)> during;
};

class RecordingEngine;

// What stays known about one engine instance, also after its last reference is gone.
struct EngineLog {
  std::vector<EngineCall> calls;
  ULONG references = 0;
  bool destroyed = false;
  RecordingEngine* engine = nullptr;  // null once destroyed
  std::mutex mutex;                   // guards the fields above
};

class RecordingEngine final : public IRenderEngine, public IRenderEngineTouchedArea {
 public:
  // Made with one reference.
  RecordingEngine(EngineBehaviour behaviour, std::shared_ptr<EngineLog> log);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE SetRegionFile(BSTR path) override;
  HRESULT STDMETHODCALLTYPE SetTextWidth(LONG width) override;
  HRESULT STDMETHODCALLTYPE SetTextValue3205(LONG value) override;
  HRESULT STDMETHODCALLTYPE SetTextValue3204(LONG value) override;
  HRESULT STDMETHODCALLTYPE SetTextValue3206(LONG value) override;
  HRESULT STDMETHODCALLTYPE EndText() override;
  HRESULT STDMETHODCALLTYPE SetText(BSTR text, LONG value3202, LONG value3203) override;
  HRESULT STDMETHODCALLTYPE RenderText(RECT* draw, RECT* box, RECT* clip, BYTE* buffer,
                                       LONG bytes) override;
  HRESULT STDMETHODCALLTYPE RenderShape(LONG type, RECT* draw, RECT* rect, RECT* clip, LONG drawId,
                                        BYTE* buffer, LONG pixels) override;
  HRESULT STDMETHODCALLTYPE RenderVectorList(RECT* draw, RECT* rect, RECT* clip, LONG vectorId,
                                             LONG drawId, BYTE* buffer, LONG pixels) override;
  HRESULT STDMETHODCALLTYPE RenderEffectLayer(RECT* draw, BYTE* buffer, LONG bytes, BSTR effectPath,
                                              LONG mode) override;
  HRESULT STDMETHODCALLTYPE BeginTouchedArea() override;
  HRESULT STDMETHODCALLTYPE GetTouchedArea(LONG capacity, RECT* rects, LONG* count) override;

  // A copy of the calls so far.
  std::vector<EngineCall> calls() const;
  void ClearCalls();
  EngineBehaviour& behaviour() { return m_behaviour; }
  const std::shared_ptr<EngineLog>& log() const { return m_log; }

 private:
  ~RecordingEngine();
  void Record(EngineCall call);
  void RecordRender(EngineCall call, BYTE* buffer);

  EngineBehaviour m_behaviour;
  std::shared_ptr<EngineLog> m_log;
};

// The class factory for recording engines. Every engine it makes is listed, with its log.
class RecordingEngineFactory final
    : public com::PlainObject<com::Implements<IClassFactory, IID_IClassFactory>> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppvObject) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

  // Applies to engines made from now on.
  void SetBehaviour(EngineBehaviour behaviour);
  std::size_t InstanceCount() const;
  std::shared_ptr<EngineLog> Log(std::size_t index) const;
  // The engine made last, while it is alive; null otherwise.
  RecordingEngine* LastInstance() const;
  bool AllReleased() const;

 private:
  ~RecordingEngineFactory() override = default;

  mutable std::mutex m_mutex;
  EngineBehaviour m_behaviour;
  std::vector<std::shared_ptr<EngineLog>> m_logs;
};

// Registers a recording engine factory under CLSID_RenderEngine for its lifetime, so that region
// loads create recording engines (Linux: our class table; Windows: CoRegisterClassObject, which
// needs an initialised apartment: link trelm-testsupport-main).
class ScopedEngineRegistration {
 public:
  explicit ScopedEngineRegistration(EngineBehaviour behaviour = {});

  // S_OK when the factory was registered.
  HRESULT result() const { return m_registration.result(); }
  void SetBehaviour(EngineBehaviour behaviour) { m_factory->SetBehaviour(std::move(behaviour)); }
  std::size_t InstanceCount() const { return m_factory->InstanceCount(); }
  std::shared_ptr<EngineLog> Log(std::size_t index) const { return m_factory->Log(index); }
  RecordingEngine* LastInstance() const { return m_factory->LastInstance(); }
  bool AllReleased() const { return m_factory->AllReleased(); }
  RecordingEngineFactory* factory() const { return m_factory.Get(); }

 private:
  ComPtr<RecordingEngineFactory> m_factory;
  com::ClassObjectRegistration m_registration;  // revoked before the factory is let go
};

}  // namespace trelm::testsupport
