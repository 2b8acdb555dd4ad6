// The module's exports as a host calls them without registration: the class object, the class
// factory's cases, aggregation and the unload test. The module is loaded from the build tree.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "component/itrelmregionobj.h"
#include "platform/com_ptr.h"
#include "tests/server/module_loader.h"

#if defined(_WIN32)
#include <objidl.h>
#include <oleauto.h>
#include <winver.h>

#include "server/scripts.h"
#endif

namespace trelm::servertest {
namespace {

// {00000000-1234-5678-9ABC-DEF012345678}: a class nobody serves.
constexpr CLSID kUnknownClsid = {
    0x00000000, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};

// A start value for out pointers that is never dereferenced: a test that finds null after a failed
// call knows the module cleared it.
void* const kGarbage = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0xDEADBEEF));

class ServerModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module stays loaded for the whole process, so its lock state carries over from one test
    // to the next.
    const ServerModule& module = LoadServerModule(TRELM_SERVER_MODULE);
    ASSERT_TRUE(module.error.empty()) << module.error;
    m = &module;
    // Every test starts and must end with nothing holding the module.
    ASSERT_EQ(m->canUnloadNow(), S_OK);
  }
  void TearDown() override {
    // Still null when SetUp stopped at a load error, because TearDown runs even then. Smart
    // pointers local to a test body are already destroyed here, so their references no longer
    // count.
    if (m) {
      EXPECT_EQ(m->canUnloadNow(), S_OK) << "a test left the module locked";
    }
  }

  // A failure is recorded without stopping the test, and the result is then empty. A held result
  // locks the module, so tests that expect S_OK from the unload test have to reset it first.
  ComPtr<IClassFactory> Factory() {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(m->getClassObject(CLSID_TrelmRegionObj, IID_IClassFactory,
                                reinterpret_cast<void**>(factory.ReleaseAndGetAddressOf())),
              S_OK);
    return factory;
  }

  const ServerModule* m = nullptr;
};

// An outer object for aggregation: counts its references and answers only IUnknown.
class CountingOuter final : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Never deletes, because the object lives on the test's stack. The count starts at one for the
  // test itself, so a return to one means that the aggregated object has given back what it took.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  std::atomic<ULONG> refs{1};
};

TEST_F(ServerModuleTest, NullOutPointerGivesEPointerForEveryClass) {
  // The proxy/stub runtime would write through the pointer before looking at the class.
  for (const CLSID* clsid : {&CLSID_TrelmRegionObj, &IID_ITrelmRegionObj, &kUnknownClsid}) {
    // The interface's IID doubles as the class id of its proxy/stub, hence its place in this list.
    // For the unknown class, E_POINTER has to win over CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(m->getClassObject(*clsid, IID_IClassFactory, nullptr), E_POINTER);
  }
}

TEST_F(ServerModuleTest, UnknownClassIsNotAvailableAndClearsTheOutPointer) {
  void* out = kGarbage;
  EXPECT_EQ(m->getClassObject(kUnknownClsid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ServerModuleTest, OneFactoryPerProcess) {
  ComPtr<IClassFactory> first = Factory();
  ComPtr<IClassFactory> second = Factory();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.Get(), second.Get());
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(m->getClassObject(CLSID_TrelmRegionObj, IID_IUnknown,
                              reinterpret_cast<void**>(unknown.ReleaseAndGetAddressOf())),
            S_OK);
  // COM identity: asking for IUnknown has to give the same object as asking for IClassFactory.
  EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(first.Get()));

  void* out = kGarbage;
  EXPECT_EQ(m->getClassObject(CLSID_TrelmRegionObj, IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(ServerModuleTest, ProxyStubClassIsServedOnWindowsOnly) {
  void* out = kGarbage;
#if defined(_WIN32)
  ASSERT_EQ(m->getClassObject(IID_ITrelmRegionObj, IID_IPSFactoryBuffer, &out), S_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(m->canUnloadNow(), S_FALSE) << "a proxy/stub factory reference keeps the module";
  // Without this release TearDown would find the module still locked.
  static_cast<IUnknown*>(out)->Release();
#else
  EXPECT_EQ(m->getClassObject(IID_ITrelmRegionObj, IID_IClassFactory, &out),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
#endif
}

TEST_F(ServerModuleTest, CreateInstanceCases) {
  ComPtr<IClassFactory> factory = Factory();
  ASSERT_TRUE(factory);
  CountingOuter outer;
  const struct {
    const char* name;
    IUnknown* outer;
    const IID* iid;
    HRESULT expected;
  } cases[] = {
      {"plain ITrelmRegionObj", nullptr, &IID_ITrelmRegionObj, S_OK},
      {"plain IDispatch", nullptr, &IID_IDispatch, S_OK},
      {"plain IUnknown", nullptr, &IID_IUnknown, S_OK},
      {"plain IClassFactory", nullptr, &IID_IClassFactory, E_NOINTERFACE},
      {"aggregated IUnknown", &outer, &IID_IUnknown, S_OK},
      {"aggregated ITrelmRegionObj", &outer, &IID_ITrelmRegionObj, CLASS_E_NOAGGREGATION},
      {"aggregated IDispatch", &outer, &IID_IDispatch, CLASS_E_NOAGGREGATION},
  };
  for (const auto& c : cases) {
    void* out = kGarbage;
    // With an outer object only IUnknown may be asked for, since the creator of the aggregate
    // needs the inner object's own IUnknown to control its lifetime. The same two interfaces that
    // succeed plain are refused here.
    EXPECT_EQ(factory->CreateInstance(c.outer, *c.iid, &out), c.expected) << c.name;
    if (c.expected == S_OK) {
      ASSERT_NE(out, nullptr) << c.name;
      // Every interface in the successful rows derives from IUnknown, so the raw pointer can be
      // released through it. This was the object's only reference.
      static_cast<IUnknown*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr) << c.name;
    }
  }
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_ITrelmRegionObj, nullptr), E_POINTER);
  // Neither the refused calls nor the aggregated object, already released, may leave a reference
  // on the outer object.
  EXPECT_EQ(outer.refs.load(), 1u);
}

TEST_F(ServerModuleTest, AggregatedObjectDelegatesToTheOuterObject) {
  ComPtr<IClassFactory> factory = Factory();
  CountingOuter outer;
  ComPtr<IUnknown> inner;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown,
                                    reinterpret_cast<void**>(inner.ReleaseAndGetAddressOf())),
            S_OK);
  ITrelmRegionObj* object = nullptr;
  // Asks the inner object's own IUnknown, which does not delegate. The outer object would answer
  // E_NOINTERFACE for this interface.
  ASSERT_EQ(inner->QueryInterface(IID_ITrelmRegionObj, reinterpret_cast<void**>(&object)), S_OK);
  // The interface's reference is the outer object's.
  EXPECT_EQ(outer.refs.load(), 2u);
  IUnknown* controlling = nullptr;
  // This call goes through the delegating interface, so the outer object answers it. Its count
  // goes from 2 to 3 here, back to 2 with the next release and to 1 with the object's.
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&controlling)), S_OK);
  EXPECT_EQ(controlling, static_cast<IUnknown*>(&outer));
  controlling->Release();
  EXPECT_EQ(object->SetFillGrid(1), S_OK);
  // Has to come before the inner pointer is reset: this reference is counted on the outer object
  // and does not keep the inner one alive.
  object->Release();
  EXPECT_EQ(outer.refs.load(), 1u);
  // With the factory's reference gone, only the aggregated object can still hold the module.
  factory.Reset();
  EXPECT_EQ(m->canUnloadNow(), S_FALSE) << "the aggregated object keeps the module";
  inner.Reset();
}

TEST_F(ServerModuleTest, UnloadTestCountsObjectsFactoryReferencesAndLocks) {
  ComPtr<IClassFactory> factory = Factory();
  EXPECT_EQ(m->canUnloadNow(), S_FALSE) << "held factory";

  ComPtr<ITrelmRegionObj> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITrelmRegionObj,
                                    reinterpret_cast<void**>(object.ReleaseAndGetAddressOf())),
            S_OK);
  // Three things hold the module from here: the factory reference, the object and this lock. They
  // are dropped one at a time, so that each S_FALSE below has fewer possible causes.
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  EXPECT_EQ(m->canUnloadNow(), S_FALSE) << "live object and lock";
  LONG width = 7, height = 7;
  // The object goes on answering after the factory that made it was released.
  EXPECT_EQ(object->GetRegionSize(&width, &height), E_FAIL) << "nothing loaded";
  object.Reset();
  EXPECT_EQ(m->canUnloadNow(), S_FALSE) << "lock";

  // The server lock is not tied to the pointer that took it, so a newly fetched factory can undo
  // it.
  factory = Factory();
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(m->canUnloadNow(), S_FALSE) << "held factory";
  factory.Reset();
  EXPECT_EQ(m->canUnloadNow(), S_OK);
}

#if defined(_WIN32)
// Copies the resource's bytes, with the length taken from its size and not from a terminator. A
// resource that cannot be found or loaded gives an empty string, so the caller's comparison fails
// without a null access.
std::string Resource(HMODULE module, int id, const wchar_t* type) {
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  HGLOBAL data = info ? LoadResource(module, info) : nullptr;
  const char* bytes = data ? static_cast<const char*>(LockResource(data)) : nullptr;
  return bytes ? std::string(bytes, SizeofResource(module, info)) : std::string();
}

TEST_F(ServerModuleTest, ResourcesHoldTheScriptsAndTheManifest) {
  HMODULE module = static_cast<HMODULE>(m->handle);
  // The embedded scripts have to equal, byte for byte, the text that the server code returns for
  // them.
  EXPECT_EQ(Resource(module, 101, L"REGISTRY"), trelm::server::AppIdScript());
  EXPECT_EQ(Resource(module, 103, L"REGISTRY"), trelm::server::ClassScript());
  const std::string manifest = Resource(module, 2, MAKEINTRESOURCEW(24));
  EXPECT_NE(manifest.find("<assembly"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("dependency"), std::string::npos) << manifest;
}

TEST_F(ServerModuleTest, EmbeddedTypeLibrary) {
  ComPtr<ITypeLib> typeLib;
  // REGKIND_NONE reads the library without registering it, so the test leaves the registry alone.
  ASSERT_EQ(LoadTypeLibEx(m->windowsPath.c_str(), REGKIND_NONE, typeLib.ReleaseAndGetAddressOf()),
            S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(typeLib->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_TrelmRegionLib));
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0u);
  EXPECT_EQ(attr->syskind, SYS_WIN32);
  // The attributes belong to the type library and go back to it, unlike the BSTRs below, which the
  // caller frees.
  typeLib->ReleaseTLibAttr(attr);
  ASSERT_EQ(typeLib->GetTypeInfoCount(), 2u);

  BSTR doc = nullptr;
  // Index -1 asks for the library's own description, as MEMBERID_NIL does for a type's further
  // down.
  ASSERT_EQ(typeLib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::wstring(doc), L"TrelmRegion 1.0 Type Library");
  SysFreeString(doc);
  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(typeLib->GetTypeInfoOfGuid(CLSID_TrelmRegionObj, coclass.ReleaseAndGetAddressOf()),
            S_OK);
  ASSERT_EQ(coclass->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::wstring(doc), L"TrelmRegionObj Class");
  SysFreeString(doc);
  ComPtr<ITypeInfo> iface;
  ASSERT_EQ(typeLib->GetTypeInfoOfGuid(IID_ITrelmRegionObj, iface.ReleaseAndGetAddressOf()), S_OK);
}

TEST_F(ServerModuleTest, VersionResource) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(m->windowsPath.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(m->windowsPath.c_str(), 0, size, info.data()));
  // Points into the buffer above, as do the strings below: valid while the buffer lives and never
  // freed on their own.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00010009u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00010001u);
  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } strings[] = {{L"FileVersion", L"1, 0, 1, 9"},
                 {L"InternalName", L"TrelmRegion.dll"},
                 {L"OriginalFilename", L"TrelmRegion.dll"}};
  for (const auto& s : strings) {
    wchar_t* value = nullptr;
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.name;
    // Has to stop the test on failure, since the value would still be null when the string is
    // built from it.
    ASSERT_TRUE(
        VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
    EXPECT_EQ(std::wstring(value), s.value);
  }
}
#endif

#if !defined(_WIN32)
// On Linux registration runs the scripts against the module's in-process registry.
TEST_F(ServerModuleTest, RegistrationSucceedsRepeatedly) {
  EXPECT_EQ(m->registerServer(), S_OK);
  EXPECT_EQ(m->registerServer(), S_OK);
  EXPECT_EQ(m->unregisterServer(), S_OK);
  // Unregistering twice succeeds here, whereas on Windows a second call fails at the type library
  // step.
  EXPECT_EQ(m->unregisterServer(), S_OK);
}
#endif

}  // namespace
}  // namespace trelm::servertest
