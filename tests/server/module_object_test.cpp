// The module object and the cached class factory, linked in directly with a creator of the
// test's own, so that the factory's checks and its effect on the lock count show apart from the
// component object.
#include <gtest/gtest.h>

#include <new>

#include "server/class_factory.h"
#include "server/module.h"

namespace trelm::server {
namespace {

using namespace trelm::registry;

// The factory takes the creator as a plain function with no context argument, so the tests steer
// it and count its calls through these globals.
int g_creatorCalls = 0;
HRESULT g_creatorResult = S_OK;
bool g_creatorThrows = false;

// Makes no object even when it returns S_OK, so lock counts show the factory's share alone. When
// it throws, it leaves before writing the out pointer.
HRESULT TestCreator(IUnknown*, REFIID, void** out) {
  ++g_creatorCalls;
  if (g_creatorThrows) throw std::bad_alloc();
  *out = nullptr;
  return g_creatorResult;
}

class ModuleObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    g_creatorCalls = 0;
    g_creatorResult = S_OK;
    g_creatorThrows = false;
    // The lock count belongs to the one module object that all these tests share, so a lock left
    // over would shift the exact counts they compare.
    ASSERT_EQ(_AtlModule.GetLockCount(), 0);
  }
  void TearDown() override { EXPECT_EQ(_AtlModule.GetLockCount(), 0); }
};

TEST_F(ModuleObjects, IsTheCurrentModuleAndCountsLocks) {
  EXPECT_EQ(trelm::atl::CAtlModule::Current(), &_AtlModule);
  // Lock and Unlock return the new count. The free functions reach the same counter through the
  // current module: 0 to 1, to 2, back to 1, then 0.
  EXPECT_EQ(_AtlModule.Lock(), 1);
  trelm::atl::LockModule();
  EXPECT_EQ(_AtlModule.GetLockCount(), 2);
  trelm::atl::UnlockModule();
  EXPECT_EQ(_AtlModule.Unlock(), 0);
}

TEST_F(ModuleObjects, CommonReplacementIsTheAppId) {
  Replacements r;
  ASSERT_EQ(_AtlModule.AddCommonRGSReplacements(r), S_OK);
  ASSERT_EQ(r.size(), 1u);
  const WideString expected = [] {
    std::string_view s = "{95D3438D-DB8E-48BB-8E4B-27142DEF8567}";
    return WideString(s.begin(), s.end());
  }();
  const WideString name{'A', 'P', 'P', 'I', 'D'};
  EXPECT_EQ(r[name], expected);
}

TEST_F(ModuleObjects, GlobalInterfaceTableOnRequest) {
  // The null check comes before the platform's answer: on Linux a valid pointer gets E_NOTIMPL, a
  // null one still E_POINTER.
  EXPECT_EQ(_AtlModule.GetGITPtr(nullptr), E_POINTER);
  IGlobalInterfaceTable* first = nullptr;
#if defined(_WIN32)
  IGlobalInterfaceTable* second = nullptr;
  // Needs an apartment.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  ASSERT_EQ(_AtlModule.GetGITPtr(&first), S_OK);
  ASSERT_EQ(_AtlModule.GetGITPtr(&second), S_OK);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(first, second) << "created once, then the same table";
  // Each successful call handed out a reference of its own, and both go back before the apartment
  // closes.
  first->Release();
  second->Release();
  CoUninitialize();
#else
  EXPECT_EQ(_AtlModule.GetGITPtr(&first), E_NOTIMPL);
  EXPECT_EQ(first, nullptr);
#endif
}

TEST_F(ModuleObjects, CachedFactoryLocksTheModuleForOutsideReferencesOnly) {
  // Starts at one reference without a lock. QueryInterface makes it two and takes the lock, AddRef
  // makes three and takes no other, and the two releases lead back to one, where the lock is
  // dropped.
  auto* factory = new CachedClassFactory(&TestCreator);  // the table's reference
  EXPECT_EQ(_AtlModule.GetLockCount(), 0);
  IClassFactory* outside = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&outside)), S_OK);
  EXPECT_EQ(_AtlModule.GetLockCount(), 1);
  outside->AddRef();
  EXPECT_EQ(_AtlModule.GetLockCount(), 1) << "one lock for all outside references";
  outside->Release();
  EXPECT_EQ(_AtlModule.GetLockCount(), 1);
  outside->Release();
  EXPECT_EQ(_AtlModule.GetLockCount(), 0) << "back to the table's reference";

  // LockServer counts on the module directly, with no outside reference held at this point.
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(_AtlModule.GetLockCount(), 1);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(_AtlModule.GetLockCount(), 0);

  // A non-null start value, so that null afterwards proves the factory wrote it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->QueryInterface(IID_IDispatch, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // The refused QueryInterface added no reference, so this release is the last one.
  EXPECT_EQ(factory->Release(), 0u);
}

TEST_F(ModuleObjects, CreateInstanceChecksComeBeforeTheCreator) {
  auto* factory = new CachedClassFactory(&TestCreator);
  // Only the outer object's address is used: the creator never calls it.
  IUnknown* outerStandIn = reinterpret_cast<IUnknown*>(&g_creatorCalls);
  const struct {
    const char* name;
    IUnknown* outer;
    const IID* iid;
    bool nullOut;
    HRESULT creatorResult;
    bool creatorThrows;
    HRESULT expected;
    int creatorCalls;
  } cases[] = {
      {"null out", nullptr, &IID_IUnknown, true, S_OK, false, E_POINTER, 0},
      {"outer with another IID", outerStandIn, &IID_IDispatch, false, S_OK, false,
       CLASS_E_NOAGGREGATION, 0},
      {"outer with IUnknown", outerStandIn, &IID_IUnknown, false, S_OK, false, S_OK, 1},
      {"creator fails", nullptr, &IID_IDispatch, false, E_NOINTERFACE, false, E_NOINTERFACE, 1},
      {"allocation fails", nullptr, &IID_IUnknown, false, S_OK, true, E_OUTOFMEMORY, 1},
  };
  // The rows share one factory and the globals, so the counter and the creator's behaviour are set
  // anew for each. A count of 0 means the factory refused by itself. In the last row the exception
  // has to come back as E_OUTOFMEMORY, since it must not cross a COM call.
  for (const auto& c : cases) {
    g_creatorCalls = 0;
    g_creatorResult = c.creatorResult;
    g_creatorThrows = c.creatorThrows;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(c.outer, *c.iid, c.nullOut ? nullptr : &out), c.expected)
        << c.name;
    EXPECT_EQ(g_creatorCalls, c.creatorCalls) << c.name;
    // The throwing creator never touches the out pointer, so in that row the null can only come
    // from the factory. The null-out row passes no pointer, and its variable keeps the start
    // value.
    if (!c.nullOut) {
      EXPECT_EQ(out, nullptr) << c.name;
    }
  }
  factory->Release();
}

}  // namespace
}  // namespace trelm::server
