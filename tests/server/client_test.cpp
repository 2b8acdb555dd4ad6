// A real COM client of the registered server, run in the registration tests' own Wine prefix
// after regsvr32 registered TrelmRegion.dll and RecordingEngine.dll (the recording render engine
// under CLSID_RenderEngine). Paths come from the environment: TRELM_REGION_FILE (the region the
// set-up wrote), TRELM_ENGINE_LOG (where the recording engine logs its calls).
#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "TrelmRegion.h"
#include "platform/com_ptr.h"

namespace {

using trelm::ComPtr;

// {00000000-1234-5678-9ABC-DEF012345678}: a class nobody registered.
constexpr CLSID kUnknownClsid = {
    0x00000000, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};

std::wstring Env(const wchar_t* name) {
  wchar_t value[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(name, value, MAX_PATH);
  return n && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
}

std::string Narrow(const std::wstring& w) {
  return std::string(w.begin(), w.end());
}

std::string ReadLog() {
  std::string text;
  if (FILE* file = _wfopen(Env(L"TRELM_ENGINE_LOG").c_str(), L"rb")) {
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    std::fclose(file);
  }
  return text;
}

// The exports of the module that COM loaded for this process.
template <typename Fn>
Fn Export(const char* name) {
  HMODULE module = GetModuleHandleW(L"TrelmRegion.dll");
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}
using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
using RegisterFn = HRESULT(STDAPICALLTYPE*)();

ComPtr<ITrelmRegionObj> Create() {
  ComPtr<ITrelmRegionObj> object;
  EXPECT_EQ(
      CoCreateInstance(CLSID_TrelmRegionObj, nullptr, CLSCTX_INPROC_SERVER, IID_ITrelmRegionObj,
                       reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
      S_OK);
  return object;
}

HRESULT Load(ITrelmRegionObj* object) {
  BSTR path = SysAllocString(Env(L"TRELM_REGION_FILE").c_str());
  HRESULT hr = object->LoadRegion(path);
  SysFreeString(path);
  return hr;
}

std::wstring Take(BSTR text) {
  std::wstring out(text ? text : L"", SysStringLen(text));
  SysFreeString(text);
  return out;
}

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env(L"TRELM_REGION_FILE").empty());
    ASSERT_FALSE(Env(L"TRELM_ENGINE_LOG").empty());
  }
};

TEST_F(ClientTest, CreatesByClsidAndByBothProgIds) {
  for (const wchar_t* progId : {L"TrelmRegion.TrelmRegionObj", L"TrelmRegion.TrelmRegionObj.1"}) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK) << Narrow(progId);
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TrelmRegionObj)) << Narrow(progId);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
              S_OK);
  }
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TrelmRegionObj, &progId), S_OK);
  EXPECT_EQ(std::wstring(progId), L"TrelmRegion.TrelmRegionObj.1");
  CoTaskMemFree(progId);
  EXPECT_TRUE(Create());
}

TEST_F(ClientTest, FactoryCasesThroughTheRuntime) {
  ComPtr<IClassFactory> first, second;
  EXPECT_EQ(CoGetClassObject(kUnknownClsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(first.ReleaseAndGetAddressOf())),
            REGDB_E_CLASSNOTREG);
  ASSERT_EQ(CoGetClassObject(CLSID_TrelmRegionObj, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(first.ReleaseAndGetAddressOf())),
            S_OK);
  ASSERT_EQ(CoGetClassObject(CLSID_TrelmRegionObj, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(second.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_EQ(first.Get(), second.Get());

  // Aggregation: an outer object may ask for IUnknown only.
  struct Outer : IUnknown {
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
  } outer;
  ComPtr<IUnknown> inner;
  EXPECT_EQ(CoCreateInstance(CLSID_TrelmRegionObj, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(inner.ReleaseAndGetAddressOf())),
            S_OK);
  EXPECT_TRUE(inner);
  void* out = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_TrelmRegionObj, &outer, CLSCTX_INPROC_SERVER,
                             IID_ITrelmRegionObj, &out),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);

  auto canUnloadNow = Export<CanUnloadNowFn>("DllCanUnloadNow");
  ASSERT_NE(canUnloadNow, nullptr);
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "aggregated object and factory references";
  inner.Reset();
  second.Reset();
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "factory reference";
  first->LockServer(TRUE);
  first.Reset();
  EXPECT_EQ(canUnloadNow(), S_FALSE) << "LockServer(TRUE)";
  {
    ComPtr<ITrelmRegionObj> object = Create();
    ASSERT_EQ(
        CoGetClassObject(CLSID_TrelmRegionObj, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                         reinterpret_cast<void**>(first.ReleaseAndGetAddressOf())),
        S_OK);
    first->LockServer(FALSE);
    first.Reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "live object";
  }
  EXPECT_EQ(canUnloadNow(), S_OK);
}

TEST_F(ClientTest, LoadsWithTheRegisteredEngineAndDraws) {
  DeleteFileW(Env(L"TRELM_ENGINE_LOG").c_str());
  ComPtr<ITrelmRegionObj> object = Create();
  ASSERT_TRUE(object);
  ASSERT_EQ(Load(object.Get()), S_OK);
  const std::string log = ReadLog();
  // The recording engine, created through the registry, received the region file's path.
  EXPECT_NE(log.find("SetRegionFile(\"" + Narrow(Env(L"TRELM_REGION_FILE")) + "\")"),
            std::string::npos)
      << log;

  LONG width = 0, height = 0;
  ASSERT_EQ(object->GetRegionSize(&width, &height), S_OK);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);

  const LONG imageBytes = width * height * 4;
  std::vector<BYTE> buffer(imageBytes + 16, 0xCD);
  ASSERT_EQ(object->Draw(buffer.data(), static_cast<LONG>(buffer.size()), 1), S_OK);
  EXPECT_NE(ReadLog().find("RenderEffectLayer("), std::string::npos) << ReadLog();
  // The engine draws nothing, so every pixel is the opaque background 0x336699 as B, G, R, A (up
  // to the truncation of the 15-bit intermediate channels).
  const BYTE expected[4] = {0x99, 0x66, 0x33, 0xFF};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(buffer[i], expected[i], 1) << "channel " << i;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[imageBytes + i], 0) << "erased tail byte " << i;
}

// Scripts cannot pass the two [out] LONG* of GetRegionSize (JScript has no by-reference
// variables); a late-bound C++ caller can, through IDispatch::Invoke with VT_BYREF | VT_I4.
TEST_F(ClientTest, LateBoundCallsThroughTheTypeLibrary) {
  ComPtr<ITrelmRegionObj> object = Create();
  ASSERT_EQ(Load(object.Get()), S_OK);
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(object->QueryInterface(IID_IDispatch,
                                   reinterpret_cast<void**>(dispatch.ReleaseAndGetAddressOf())),
            S_OK);
  UINT count = 0;
  ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);

  LPOLESTR name = const_cast<LPOLESTR>(L"GetRegionSize");
  DISPID id = 0;
  ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, 2);

  LONG width = 0, height = 0;
  VARIANTARG args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_BYREF | VT_I4;  // arguments go last first: lpHeight
  args[0].plVal = &height;
  args[1].vt = VT_BYREF | VT_I4;
  args[1].plVal = &width;
  DISPPARAMS params = {args, nullptr, 2, 0};
  ASSERT_EQ(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                             nullptr, nullptr),
            S_OK);
  EXPECT_EQ(width, 64);
  EXPECT_EQ(height, 32);

  VARIANT result;
  VariantInit(&result);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  ASSERT_EQ(dispatch->Invoke(3, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result,
                             nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 2);
}

// Runs `body` on a new thread in a single-threaded apartment of its own.
template <typename Body>
void OnStaThread(Body body) {
  std::thread thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    body();
    CoUninitialize();
  });
  thread.join();
}

// The object aggregates the free-threaded marshaler, so an ordinary cross-apartment marshal hands
// the other apartment the object itself. The standard marshaler (CoGetStandardMarshal) bypasses
// it and makes the other apartment call through a proxy, which is this module's proxy/stub.
TEST_F(ClientTest, InterfaceMarshalledThroughTheProxyStubBetweenApartments) {
  CLSID psClsid{};
  ASSERT_EQ(CoGetPSClsid(IID_ITrelmRegionObj, &psClsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(psClsid, IID_ITrelmRegionObj));

  OnStaThread([] {
    ComPtr<ITrelmRegionObj> object = Create();
    ASSERT_TRUE(object);
    ASSERT_EQ(Load(object.Get()), S_OK);

    // Free-threaded: the other apartment gets the raw pointer.
    IStream* direct = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ITrelmRegionObj, object.Get(), &direct),
              S_OK);
    ITrelmRegionObj* raw = nullptr;
    OnStaThread([&] {
      EXPECT_EQ(CoGetInterfaceAndReleaseStream(direct, IID_ITrelmRegionObj,
                                               reinterpret_cast<void**>(&raw)),
                S_OK);
    });
    EXPECT_EQ(raw, object.Get());
    if (raw) raw->Release();

    // Standard marshaling: a proxy in the other apartment, calls served here.
    ComPtr<IMarshal> standard;
    ASSERT_EQ(CoGetStandardMarshal(IID_ITrelmRegionObj, object.Get(), MSHCTX_INPROC, nullptr,
                                   MSHLFLAGS_NORMAL, standard.ReleaseAndGetAddressOf()),
              S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ASSERT_EQ(standard->MarshalInterface(stream, IID_ITrelmRegionObj, object.Get(), MSHCTX_INPROC,
                                         nullptr, MSHLFLAGS_NORMAL),
              S_OK);
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);

    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::wstring id, before, after;
    HRESULT setResult = E_UNEXPECTED;
    bool isProxy = false;
    std::thread client([&] {
      if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
        ITrelmRegionObj* proxy = nullptr;
        if (CoUnmarshalInterface(stream, IID_ITrelmRegionObj, reinterpret_cast<void**>(&proxy)) ==
            S_OK) {
          isProxy = proxy != object.Get();
          BSTR text = nullptr;
          if (proxy->GetIDByIndex(0, &text) == S_OK) id = Take(text);
          BSTR boxId = SysAllocString(L"Title");
          if (proxy->GetCurrentTextByID(boxId, &text) == S_OK) before = Take(text);
          BSTR newText = SysAllocString(L"Through the proxy \u00E9\u4E2D");
          setResult = proxy->SetNewTextByID(boxId, newText);
          if (proxy->GetCurrentTextByID(boxId, &text) == S_OK) after = Take(text);
          SysFreeString(newText);
          SysFreeString(boxId);
          proxy->Release();
        }
        CoUninitialize();
      }
      SetEvent(done);
    });
    // This apartment serves the proxy's calls: pump messages until the client is done.
    while (MsgWaitForMultipleObjects(1, &done, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    client.join();
    CloseHandle(done);
    stream->Release();

    EXPECT_TRUE(isProxy);
    EXPECT_EQ(id, L"Title");
    EXPECT_EQ(before, L"Hello");
    EXPECT_EQ(setResult, S_OK);
    EXPECT_EQ(after, L"Through the proxy \u00E9\u4E2D");
    BSTR boxId = SysAllocString(L"Title");
    BSTR text = nullptr;
    ASSERT_EQ(object->GetCurrentTextByID(boxId, &text), S_OK);
    EXPECT_EQ(Take(text), L"Through the proxy \u00E9\u4E2D") << "the call reached the object";
    SysFreeString(boxId);
  });
}

// Registration and unregistration leave the calling thread's locale as they found it, also when
// they fail. This test runs last: it registers the module again at its end.
TEST_F(ClientTest, RegistrationKeepsTheThreadLocale) {
  ComPtr<ITrelmRegionObj> keepLoaded = Create();
  auto registerServer = Export<RegisterFn>("DllRegisterServer");
  auto unregisterServer = Export<RegisterFn>("DllUnregisterServer");
  ASSERT_TRUE(registerServer && unregisterServer);
  const LCID saved = GetThreadLocale();
  constexpr LCID kGerman = 0x0407;
  ASSERT_TRUE(SetThreadLocale(kGerman));
  ASSERT_EQ(GetThreadLocale(), kGerman);

  EXPECT_EQ(registerServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), kGerman);
  EXPECT_EQ(unregisterServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), kGerman);
  // Unregistering what is not registered: the type library step fails.
  EXPECT_TRUE(FAILED(unregisterServer()));
  EXPECT_EQ(GetThreadLocale(), kGerman);
  EXPECT_EQ(registerServer(), S_OK);
  EXPECT_EQ(GetThreadLocale(), kGerman);
  SetThreadLocale(saved);
}

}  // namespace
