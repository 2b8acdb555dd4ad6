// The object layer under CTrelmRegionObj: identity and the QueryInterface table, interlocked
// reference counts and the module's lock count, aggregation (the inner IUnknown counts the
// object's life, every other interface delegates to the outer object), and creation failures
// that must destroy what was made.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/atl/com_object.h"
#include "tests/component/object_fixture.h"

namespace trelm::componenttest {
namespace {

using atl::CAtlModule;

// An outer object for aggregation: it answers IUnknown itself and hands every other query to
// the inner object. It lives on the stack and only counts.
class Outer final : public IUnknown {
 public:
  // Only IUnknown is answered here, so identity lands on the outer object. Other ids go to the
  // inner IUnknown, and the reference for what it hands back is counted through this object's
  // AddRef. Until `inner` is set, which includes the whole of the creation call, such queries get
  // E_NOINTERFACE.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Reaching zero deletes nothing, because the object lives on the test's stack. The count is
  // there to be compared.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }

  // Starts at 1 for the test's own hold, so a value of 1 means that nothing else holds the outer
  // object.
  std::atomic<ULONG> refs{1};
  // A plain pointer that adds no reference. The test that sets it releases the inner object
  // itself.
  IUnknown* inner = nullptr;
};

// The returned pointer carries a reference that the caller must release. `T` has to be the
// interface named by `iid` or a base at the same address, since the void pointer is cast without
// adjustment. EXPECT is used because ASSERT can't be used in a function that returns a value.
template <class T>
T* Query(IUnknown* object, REFIID iid) {
  void* out = nullptr;
  EXPECT_EQ(object->QueryInterface(iid, &out), S_OK);
  return static_cast<T*>(out);
}

TEST(AtlObject, QueryInterfaceTableAndIdentity) {
  // Declared before the object so that it is destroyed after it: a dying object still has to give
  // back its module lock.
  CAtlModule module;
  ComPtr<ITrelmRegionObj> object = NewObject();
  ASSERT_TRUE(object);
  IUnknown* identity = Query<IUnknown>(object.Get(), IID_IUnknown);
  IDispatch* dispatch = Query<IDispatch>(object.Get(), IID_IDispatch);
  ITrelmRegionObj* itf = Query<ITrelmRegionObj>(dispatch, IID_ITrelmRegionObj);
  // COM identity: a query for IUnknown must give the same pointer whichever interface it is asked
  // through.
  EXPECT_EQ(identity, static_cast<IUnknown*>(object.Get()));
  EXPECT_EQ(static_cast<IUnknown*>(dispatch), identity);
  EXPECT_EQ(itf, object.Get());
  identity->Release();
  dispatch->Release();
  itf->Release();

  void* out = &module;  // must be cleared
  EXPECT_EQ(object->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_ITrelmRegionObj, nullptr), E_POINTER);

  out = &module;
  const HRESULT marshal = object->QueryInterface(IID_IMarshal, &out);
#if defined(_WIN32)
  // The free-threaded marshaler, aggregated on the object: its IUnknown is the object's.
  ASSERT_EQ(marshal, S_OK);
  IUnknown* back = Query<IUnknown>(static_cast<IUnknown*>(out), IID_IUnknown);
  // `identity` was released above but its address can still be compared, because `object` keeps
  // the instance alive.
  EXPECT_EQ(back, identity);
  back->Release();
  static_cast<IUnknown*>(out)->Release();
  EXPECT_NE(Impl(object.Get()).marshaler.Get(), nullptr);
#else
  // No apartments, no marshalling: IMarshal is not offered.
  EXPECT_EQ(marshal, E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Impl(object.Get()).marshaler.Get(), nullptr);
#endif
}

TEST(AtlObject, ObjectsHoldTheModuleLockWhileTheyLive) {
  CAtlModule module;
  ASSERT_EQ(CAtlModule::Current(), &module);
  ITrelmRegionObj* object = nullptr;
  // A raw pointer, not a ComPtr, so that the results of each AddRef and Release can be checked.
  // The null outer asks for a standalone object.
  ASSERT_EQ(CTrelmRegionObj::CreatorClass::CreateInstance(nullptr, IID_ITrelmRegionObj,
                                                          reinterpret_cast<void**>(&object)),
            S_OK);
  EXPECT_EQ(module.GetLockCount(), 1);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  // The lock is held per object, not per reference: it stayed at 1 while the reference count went
  // from 1 to 2 and back.
  EXPECT_EQ(module.GetLockCount(), 1);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(module.GetLockCount(), 0);
}

TEST(AtlObject, ReferenceCountsAreInterlocked) {
  CAtlModule module;
  ComPtr<ITrelmRegionObj> object = NewObject();
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread releases just what it added, so with the reference in `object` the count can't
    // reach zero early. It may climb to 4 x 20000 + 1 = 80001, and one lost update would leave it
    // wrong at the end.
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) object->AddRef();
      for (int i = 0; i < kRounds; ++i) object->Release();
    });
  }
  for (std::thread& t : threads) t.join();
  // Detach hands over the last reference without releasing it, so that the final Release can be
  // seen to return 0.
  ITrelmRegionObj* raw = object.Detach();
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(module.GetLockCount(), 0);
}

TEST(AtlObject, AggregatedObjectDelegatesToTheOuterObject) {
  CAtlModule module;
  Outer outer;
  IUnknown* inner = nullptr;
  // With an outer object, COM allows only IID_IUnknown here, and the result is the inner IUnknown
  // that doesn't delegate.
  ASSERT_EQ(CTrelmRegionObj::CreatorClass::CreateInstance(&outer, IID_IUnknown,
                                                          reinterpret_cast<void**>(&inner)),
            S_OK);
  ASSERT_NE(inner, nullptr);
  outer.inner = inner;
  EXPECT_NE(inner, static_cast<IUnknown*>(&outer));
  EXPECT_EQ(module.GetLockCount(), 1);
  EXPECT_EQ(outer.refs, 1u) << "creation must not keep a reference on the outer object";

  // The inner IUnknown answers IUnknown with itself and counts on its own.
  IUnknown* innerAgain = Query<IUnknown>(inner, IID_IUnknown);
  EXPECT_EQ(innerAgain, inner);
  // The second reference was on the inner count, which drops from 2 to 1.
  EXPECT_EQ(innerAgain->Release(), 1u);

  // Every other interface belongs to the outer object's identity and count.
  ITrelmRegionObj* itf = Query<ITrelmRegionObj>(inner, IID_ITrelmRegionObj);
  EXPECT_EQ(outer.refs, 2u);
  IUnknown* identity = Query<IUnknown>(itf, IID_IUnknown);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
  identity->Release();
  IDispatch* dispatch = Query<IDispatch>(itf, IID_IDispatch);
  // 1 for the test, 1 for `itf` and 1 for `dispatch`; the reference in `identity` has already
  // gone.
  EXPECT_EQ(outer.refs, 3u);
  dispatch->Release();
  EXPECT_EQ(itf->SetFillGrid(1), S_OK);
  EXPECT_TRUE(static_cast<CTrelmRegionObj*>(itf)->fillGrid);
  EXPECT_EQ(static_cast<CTrelmRegionObj*>(itf)->GetControllingUnknown(),
            static_cast<IUnknown*>(&outer));
#if defined(_WIN32)
  // The marshaler was aggregated on the outer object.
  IUnknown* marshal = Query<IUnknown>(itf, IID_IMarshal);
  IUnknown* marshalIdentity = Query<IUnknown>(marshal, IID_IUnknown);
  EXPECT_EQ(marshalIdentity, static_cast<IUnknown*>(&outer));
  marshalIdentity->Release();
  marshal->Release();
#endif
  // All delegated interfaces must go before the inner IUnknown does, as their references sit on
  // the outer count and don't keep the inner object alive.
  itf->Release();
  EXPECT_EQ(outer.refs, 1u);

  // Releasing the inner IUnknown ends the object.
  EXPECT_EQ(inner->Release(), 0u);
  EXPECT_EQ(module.GetLockCount(), 0);
  EXPECT_EQ(outer.refs, 1u);
}

// A minimal class on the layer whose construction can be made to fail.
struct IProbe : IUnknown {
  virtual LONG STDMETHODCALLTYPE Value() = 0;
};
constexpr IID IID_IProbe = {
    0x1B3D6A52, 0x2C41, 0x4E0A, {0x9D, 0x1E, 0x51, 0x0C, 0x77, 0x42, 0xAB, 0x10}};

// The class defines none of the three IUnknown methods; they come from the wrapper the creator
// instantiates, CComObject or CComAggObject.
class CProbe : public atl::CComObjectRootEx<atl::CComMultiThreadModel>, public IProbe {
 public:
  virtual ~CProbe() { ++s_destroyed; }
  static const atl::QiEntry* GetComMap() {
    // The null pair ends the table. IDispatch is left out, and the failing query case depends on
    // that.
    static const atl::QiEntry entries[] = {{&IID_IProbe, &atl::QiCast<CProbe, IProbe>},
                                           {nullptr, nullptr}};
    return entries;
  }
  HRESULT FinalConstruct() { return s_construct; }
  void FinalRelease() { ++s_finalReleased; }
  LONG STDMETHODCALLTYPE Value() override { return 42; }

  // Static because the instance is gone when the counts are read. Being shared by all probes,
  // these must be reset before each case.
  static inline HRESULT s_construct = S_OK;
  static inline int s_destroyed = 0;
  static inline int s_finalReleased = 0;
};

using ProbeCreator = atl::Creator<atl::CComObject<CProbe>, atl::CComAggObject<CProbe>>;

TEST(AtlObject, FailedCreationDestroysTheObject) {
  struct Case {
    const char* name;
    bool aggregated;
    HRESULT construct;
    const IID* iid;
    HRESULT expected;
  };
  const Case cases[] = {
      {"final construction fails", false, E_ACCESSDENIED, &IID_IProbe, E_ACCESSDENIED},
      {"query after construction fails", false, S_OK, &IID_IDispatch, E_NOINTERFACE},
      {"aggregated, final construction fails", true, E_OUTOFMEMORY, &IID_IUnknown, E_OUTOFMEMORY},
      {"succeeds", false, S_OK, &IID_IProbe, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAtlModule module;
    Outer outer;
    CProbe::s_construct = c.construct;
    CProbe::s_destroyed = 0;
    CProbe::s_finalReleased = 0;
    // Starts non-null so that a failed creation is seen to clear it.
    void* out = &outer;
    EXPECT_EQ(ProbeCreator::CreateInstance(c.aggregated ? &outer : nullptr, *c.iid, &out),
              c.expected);
    if (c.expected == S_OK) {
      ASSERT_NE(out, nullptr);
      EXPECT_EQ(static_cast<IProbe*>(out)->Value(), 42);
      EXPECT_EQ(module.GetLockCount(), 1);
      EXPECT_EQ(CProbe::s_destroyed, 0);
      static_cast<IProbe*>(out)->Release();
    } else {
      EXPECT_EQ(out, nullptr);
    }
    // Both paths meet here with the object gone: on success through the Release above, on failure
    // through the creator itself.
    EXPECT_EQ(CProbe::s_destroyed, 1);
    EXPECT_EQ(CProbe::s_finalReleased, 1);
    EXPECT_EQ(module.GetLockCount(), 0);
    EXPECT_EQ(outer.refs, 1u);
  }
  // Set again so that the null output check doesn't depend on which row ran last.
  CProbe::s_construct = S_OK;
  EXPECT_EQ(ProbeCreator::CreateInstance(nullptr, IID_IProbe, nullptr), E_POINTER);
}

}  // namespace
}  // namespace trelm::componenttest
