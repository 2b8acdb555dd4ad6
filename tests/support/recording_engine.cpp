/*
 * Implements a COM render engine that draws nothing itself: each call beyond the IUnknown methods
 * becomes an EngineCall, is appended to a log and is then passed to the test's callbacks. The
 * factory pairs each new engine with its own log and keeps that log, so the calls can still be
 * read after the engine has deleted itself. A log's mutex guards its calls and the reference
 * count; the factory's mutex guards the behaviour and the list of logs, and is taken first where
 * both are held. The registration puts such a factory behind the render engine's class id.
 */
#include "tests/support/recording_engine.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <utility>

#include "platform/bstr.h"

namespace trelm::testsupport {

namespace {

// Joins a surrogate pair into one code point before encoding: D83D DE00 becomes 1F600 and then the
// bytes F0 9F 98 80. A surrogate without its partner is encoded alone, in three bytes.
std::string ToUtf8(const WideString& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = static_cast<std::uint16_t>(text[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
      const std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        // Steps over the low half, which the loop would otherwise encode a second time.
        ++i;
      }
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Takes the length from the BSTR itself, so embedded nulls are kept. Null gives the same empty
// string as an empty BSTR; callers carry the difference in textIsNull.
WideString FromBstr(BSTR text) {
  return text ? WideString(text, SysStringLen(text)) : WideString();
}

// Null becomes an all-zero rectangle, so the log cannot tell a null pointer from a rectangle of
// zeros.
RECT Copy(const RECT* r) {
  return r ? *r : RECT{0, 0, 0, 0};
}

}  // namespace

const char* EngineMethodName(EngineMethod method) {
  switch (method) {
    case EngineMethod::SetRegionFile:
      return "SetRegionFile";
    case EngineMethod::SetTextWidth:
      return "SetTextWidth";
    case EngineMethod::SetTextValue3205:
      return "SetTextValue3205";
    case EngineMethod::SetTextValue3204:
      return "SetTextValue3204";
    case EngineMethod::SetTextValue3206:
      return "SetTextValue3206";
    case EngineMethod::EndText:
      return "EndText";
    case EngineMethod::SetText:
      return "SetText";
    case EngineMethod::RenderText:
      return "RenderText";
    case EngineMethod::RenderShape:
      return "RenderShape";
    case EngineMethod::RenderVectorList:
      return "RenderVectorList";
    case EngineMethod::RenderEffectLayer:
      return "RenderEffectLayer";
    case EngineMethod::BeginTouchedArea:
      return "BeginTouchedArea";
    case EngineMethod::GetTouchedArea:
      return "GetTouchedArea";
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return "?";
}

// Buffers are compared by address, not by content, and a null BSTR differs from an empty one
// through textIsNull. The rectangle counts are matched first, so the loop may index both lists.
bool operator==(const EngineCall& a, const EngineCall& b) {
  if (a.method != b.method || a.values != b.values || a.text != b.text ||
      a.textIsNull != b.textIsNull || a.buffer != b.buffer || a.size != b.size ||
      a.rects.size() != b.rects.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.rects.size(); ++i) {
    const RECT& x = a.rects[i];
    const RECT& y = b.rects[i];
    if (x.left != y.left || x.top != y.top || x.right != y.right || x.bottom != y.bottom) {
      return false;
    }
  }
  return true;
}

// Leaves textIsNull false, so an expected call with a null BSTR needs MakeNullTextCall or the flag
// set by hand.
EngineCall MakeCall(EngineMethod method, std::vector<LONG> values, std::vector<RECT> rects,
                    WideString text, BYTE* buffer, LONG size) {
  EngineCall call;
  call.method = method;
  call.values = std::move(values);
  call.rects = std::move(rects);
  call.text = std::move(text);
  call.buffer = buffer;
  call.size = size;
  return call;
}

// Takes non-null text as well: the flag follows the pointer, because FromBstr has already turned
// null into an empty string.
EngineCall MakeNullTextCall(EngineMethod method, std::vector<LONG> values, std::vector<RECT> rects,
                            BSTR text, BYTE* buffer, LONG size) {
  EngineCall call =
      MakeCall(method, std::move(values), std::move(rects), FromBstr(text), buffer, size);
  call.textIsNull = text == nullptr;
  return call;
}

std::string FormatCall(const EngineCall& call) {
  std::ostringstream out;
  out << EngineMethodName(call.method) << "(";
  // Empty before the first argument and a comma after it, whichever kind of argument comes first.
  const char* sep = "";
  for (LONG v : call.values) {
    out << sep << v;
    sep = ", ";
  }
  for (const RECT& r : call.rects) {
    out << sep << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
    sep = ", ";
  }
  // The methods named below take a BSTR, so their empty text is printed as a pair of quotes and
  // stays distinct from NULL. For other methods an empty text means there is no such argument, and
  // nothing is printed.
  if (call.textIsNull) {
    out << sep << "NULL";
    sep = ", ";
  } else if (!call.text.empty() || call.method == EngineMethod::SetRegionFile ||
             call.method == EngineMethod::SetText ||
             call.method == EngineMethod::RenderEffectLayer) {
    out << sep << "\"" << ToUtf8(call.text) << "\"";
    sep = ", ";
  }
  // Either one is enough, so a null buffer passed with a nonzero size still shows.
  if (call.buffer != nullptr || call.size != 0) {
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<void*>(call.buffer));
    out << sep << "buffer " << pointer << " size " << call.size;
  }
  out << ")";
  return out.str();
}

std::string FormatCalls(const std::vector<EngineCall>& calls) {
  std::string out;
  for (const EngineCall& call : calls) out += "  " + FormatCall(call) + "\n";
  return out;
}

std::ostream& operator<<(std::ostream& out, const EngineCall& call) {
  return out << FormatCall(call);
}

// ---- RecordingEngine -----------------------------------------------------------------------

RecordingEngine::RecordingEngine(EngineBehaviour behaviour, std::shared_ptr<EngineLog> log)
    : m_behaviour(std::move(behaviour)), m_log(std::move(log)) {
  // The reference count lives in the log, not in the engine, and starts with the creator's
  // reference. The engine pointer stored here is not counted and does not keep the engine alive.
  std::lock_guard lock(m_log->mutex);
  m_log->references = 1;
  m_log->engine = this;
}

// Takes the log's mutex, so it must not run while that mutex is held. The lock ends with the body,
// before m_log lets go of the log that owns the mutex.
RecordingEngine::~RecordingEngine() {
  std::lock_guard lock(m_log->mutex);
  m_log->destroyed = true;
  m_log->engine = nullptr;
}

// The result is cleared first, so a refusal leaves null behind. IUnknown is given through
// IRenderEngine because the class has two interface bases and COM identity needs the same pointer
// each time. An empty but set `touched` list still answers IRenderEngineTouchedArea.
HRESULT RecordingEngine::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppvObject = static_cast<IRenderEngine*>(this);
  } else if (IsEqualIID(riid, IID_IRenderEngine)) {
    if (m_behaviour.refuseInterface) return E_NOINTERFACE;
    // Returns before AddRef: the caller sees success with a null pointer and has no reference to
    // give back.
    if (m_behaviour.nullInterface) return S_OK;
    *ppvObject = static_cast<IRenderEngine*>(this);
  } else if (IsEqualIID(riid, IID_IRenderEngineTouchedArea) && m_behaviour.touched) {
    *ppvObject = static_cast<IRenderEngineTouchedArea*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG RecordingEngine::AddRef() {
  std::lock_guard lock(m_log->mutex);
  return ++m_log->references;
}

ULONG RecordingEngine::Release() {
  ULONG left;
  {
    std::lock_guard lock(m_log->mutex);
    left = --m_log->references;
  }
  // Deletes only after the lock is gone, as the destructor locks the same non-recursive mutex. The
  // return value is a local copy because no member may be read after this.
  if (left == 0) delete this;
  return left;
}

// Appends under the lock but runs the callback outside it, so the callback may read the log or
// call the engine without deadlock. A call it makes to a recording method comes back to the same
// callback, which must therefore end the recursion itself.
void RecordingEngine::Record(EngineCall call) {
  {
    std::lock_guard lock(m_log->mutex);
    m_log->calls.push_back(call);
  }
  if (m_behaviour.during) m_behaviour.during(call);
}

// Record gets a copy, which leaves `call` intact for the render callback. That callback runs last,
// after `during` has returned, and also without the lock.
void RecordingEngine::RecordRender(EngineCall call, BYTE* buffer) {
  Record(call);
  if (m_behaviour.render) m_behaviour.render(call, buffer);
}

std::vector<EngineCall> RecordingEngine::calls() const {
  std::lock_guard lock(m_log->mutex);
  return m_log->calls;
}

void RecordingEngine::ClearCalls() {
  std::lock_guard lock(m_log->mutex);
  m_log->calls.clear();
}

// The path is recorded even when the configured result is a failure.
HRESULT RecordingEngine::SetRegionFile(BSTR path) {
  Record(MakeNullTextCall(EngineMethod::SetRegionFile, {}, {}, path, nullptr, 0));
  return m_behaviour.setRegionFileResult;
}

HRESULT RecordingEngine::SetTextWidth(LONG width) {
  Record(MakeCall(EngineMethod::SetTextWidth, {width}));
  return S_OK;
}

HRESULT RecordingEngine::SetTextValue3205(LONG value) {
  Record(MakeCall(EngineMethod::SetTextValue3205, {value}));
  return S_OK;
}

HRESULT RecordingEngine::SetTextValue3204(LONG value) {
  Record(MakeCall(EngineMethod::SetTextValue3204, {value}));
  return S_OK;
}

HRESULT RecordingEngine::SetTextValue3206(LONG value) {
  Record(MakeCall(EngineMethod::SetTextValue3206, {value}));
  return S_OK;
}

HRESULT RecordingEngine::EndText() {
  Record(MakeCall(EngineMethod::EndText));
  return S_OK;
}

HRESULT RecordingEngine::SetText(BSTR text, LONG value3202, LONG value3203) {
  Record(MakeNullTextCall(EngineMethod::SetText, {value3202, value3203}, {}, text, nullptr, 0));
  return S_OK;
}

// The braces fill EngineCall in the order its fields are declared, here and in the methods below,
// so reordering those fields would change what is recorded.
HRESULT RecordingEngine::RenderText(RECT* draw, RECT* box, RECT* clip, BYTE* buffer, LONG bytes) {
  RecordRender(
      {EngineMethod::RenderText, {}, {Copy(draw), Copy(box), Copy(clip)}, {}, false, buffer, bytes},
      buffer);
  return S_OK;
}

// Gathers type and drawId into `values`, although they stand on either side of the rectangles in
// the signature.
HRESULT RecordingEngine::RenderShape(LONG type, RECT* draw, RECT* rect, RECT* clip, LONG drawId,
                                     BYTE* buffer, LONG pixels) {
  RecordRender({EngineMethod::RenderShape,
                {type, drawId},
                {Copy(draw), Copy(rect), Copy(clip)},
                {},
                false,
                buffer,
                pixels},
               buffer);
  return S_OK;
}

HRESULT RecordingEngine::RenderVectorList(RECT* draw, RECT* rect, RECT* clip, LONG vectorId,
                                          LONG drawId, BYTE* buffer, LONG pixels) {
  RecordRender({EngineMethod::RenderVectorList,
                {vectorId, drawId},
                {Copy(draw), Copy(rect), Copy(clip)},
                {},
                false,
                buffer,
                pixels},
               buffer);
  return S_OK;
}

HRESULT RecordingEngine::RenderEffectLayer(RECT* draw, BYTE* buffer, LONG bytes, BSTR effectPath,
                                           LONG mode) {
  RecordRender({EngineMethod::RenderEffectLayer,
                {mode},
                {Copy(draw)},
                FromBstr(effectPath),
                effectPath == nullptr,
                buffer,
                bytes},
               buffer);
  return S_OK;
}

// Resets nothing: the rectangles reported later come from the behaviour, not from what was drawn
// in between.
HRESULT RecordingEngine::BeginTouchedArea() {
  Record({EngineMethod::BeginTouchedArea, {}, {}, {}, false, nullptr, 0});
  return S_OK;
}

HRESULT RecordingEngine::GetTouchedArea(LONG capacity, RECT* rects, LONG* count) {
  Record({EngineMethod::GetTouchedArea, {capacity}, {}, {}, false, nullptr, 0});
  // Needs `touched` to be set, which QueryInterface checks only when it hands out the interface. A
  // test that changes behaviour() must keep it set while a caller holds that interface.
  const std::vector<RECT>& touched = *m_behaviour.touched;
  // Limits what is written, while touchedCount alters only the number reported: with capacity 2,
  // three rectangles and touchedCount 5, two are written and the count says 5.
  const LONG n = std::min<LONG>(capacity, static_cast<LONG>(touched.size()));
  for (LONG i = 0; i < n; ++i) rects[i] = touched[static_cast<std::size_t>(i)];
  *count = m_behaviour.touchedCount != -1 ? m_behaviour.touchedCount : n;
  return m_behaviour.touchedResult;
}

// ---- RecordingEngineFactory ----------------------------------------------------------------

HRESULT RecordingEngineFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  EngineBehaviour behaviour;
  auto log = std::make_shared<EngineLog>();
  {
    std::lock_guard lock(m_mutex);
    behaviour = m_behaviour;
    // Leaves before the log is listed, so a refused creation does not add to InstanceCount.
    if (FAILED(behaviour.createResult)) return behaviour.createResult;
    m_logs.push_back(log);
  }
  auto* engine = new RecordingEngine(std::move(behaviour), log);
  const HRESULT hr = engine->QueryInterface(riid, ppvObject);
  // Gives up the creating reference. After a successful query the count goes 1, 2, 1 and the
  // caller holds the engine; if the query added none, it drops to 0 and the engine deletes itself
  // here, leaving its log marked destroyed.
  engine->Release();
  return hr;
}

HRESULT RecordingEngineFactory::LockServer(BOOL) {
  return S_OK;
}

void RecordingEngineFactory::SetBehaviour(EngineBehaviour behaviour) {
  std::lock_guard lock(m_mutex);
  m_behaviour = std::move(behaviour);
}

std::size_t RecordingEngineFactory::InstanceCount() const {
  std::lock_guard lock(m_mutex);
  return m_logs.size();
}

std::shared_ptr<EngineLog> RecordingEngineFactory::Log(std::size_t index) const {
  std::lock_guard lock(m_mutex);
  return index < m_logs.size() ? m_logs[index] : nullptr;
}

// Adds no reference, so the pointer holds only while something else keeps the engine alive. An
// older engine that is still alive is not looked for.
RecordingEngine* RecordingEngineFactory::LastInstance() const {
  std::lock_guard lock(m_mutex);
  if (m_logs.empty()) return nullptr;
  std::lock_guard logLock(m_logs.back()->mutex);
  return m_logs.back()->engine;
}

// Also true when no engine was made; InstanceCount tells the two cases apart.
bool RecordingEngineFactory::AllReleased() const {
  std::lock_guard lock(m_mutex);
  for (const auto& log : m_logs) {
    std::lock_guard logLock(log->mutex);
    if (!log->destroyed) return false;
  }
  return true;
}

// ---- ScopedEngineRegistration --------------------------------------------------------------

namespace {

// Sets the behaviour before the factory is registered, so the first engine made through the
// registration already has it.
ComPtr<RecordingEngineFactory> NewFactory(EngineBehaviour behaviour) {
  ComPtr<RecordingEngineFactory> factory;
  factory.Attach(new RecordingEngineFactory);
  factory->SetBehaviour(std::move(behaviour));
  return factory;
}

}  // namespace

// Relies on m_factory being declared before m_registration: members are built in that order, and
// the second initialiser reads the first.
ScopedEngineRegistration::ScopedEngineRegistration(EngineBehaviour behaviour)
    : m_factory(NewFactory(std::move(behaviour))),
      m_registration(CLSID_RenderEngine, m_factory.Get()) {}

}  // namespace trelm::testsupport
