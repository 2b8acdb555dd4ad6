// Object creation and OleRun. Registration binds to our class table natively and to
// CoRegisterClassObject in the Windows run, so the same cases show that creation through a
// process-local registration works the same way on both.
#include "platform/com_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <objbase.h>
#endif

namespace {

namespace com = trelm::com;

// Only the first field depends on n, so different numbers give different classes: 1 gives
// 0x7E110001 and 99 gives 0x7E110063. The tests take 1, 2 and 99, and the threaded one takes 10 to
// 13; a new number must stay clear of these.
constexpr CLSID MakeClsid(std::uint32_t n) {
  return {0x7E110000u + n, 0x51C2, 0x4A0B, {0x9D, 0x11, 0x3C, 0x52, 0x60, 0x0A, 0xB7, 0x42}};
}
constexpr CLSID kClassA = MakeClsid(1);
constexpr CLSID kClassB = MakeClsid(2);
constexpr CLSID kUnregistered = MakeClsid(99);

// Lives on the heap only: the destructor is private and the last Release deletes the object.
// Whoever calls new owns the first reference and must give it back.
class TestObject final : public IRunnableObject {
 public:
  TestObject(int maker, bool runnable, HRESULT runResult)
      : m_maker(maker), m_runnable(runnable), m_runResult(runResult) {}

  // An object built with runnable false denies IRunnableObject although the class implements it.
  // That lets one type stand for both kinds of object in the test of com::Run.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
    } else if (m_runnable && IsEqualGUID(iid, IID_IRunnableObject)) {
      *out = static_cast<IRunnableObject*>(this);
    } else {
      return E_NOINTERFACE;
    }
    // The returned pointer carries its own reference, which the caller has to release.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because m_refs is gone once the object has deleted itself.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE GetRunningClass(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Run(IBindCtx*) override {
    // Counted before the result is returned, so a run that fails counts too, and IsRunning then
    // answers true.
    ++m_runs;
    return m_runResult;
  }
  BOOL STDMETHODCALLTYPE IsRunning() override { return m_runs > 0; }
  HRESULT STDMETHODCALLTYPE LockRunning(BOOL, BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetContainedObject(BOOL) override { return S_OK; }

  int maker() const { return m_maker; }
  int runs() const { return m_runs; }
  ULONG refs() const { return m_refs; }

 private:
  ~TestObject() = default;
  const int m_maker;
  const bool m_runnable;
  const HRESULT m_runResult;
  int m_runs = 0;
  std::atomic<ULONG> m_refs{1};
};

// Lives on the test's stack; its own reference is the first one, so a balanced run ends at 1.
class TestFactory final : public IClassFactory {
 public:
  explicit TestFactory(int id, HRESULT createResult = S_OK) : m_id(id), m_result(createResult) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IClassFactory)) {
      return E_NOINTERFACE;
    }
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  // Reaching zero deletes nothing, since the test owns the factory's storage. The count only shows
  // whether references were balanced.
  ULONG STDMETHODCALLTYPE Release() override { return --m_refs; }
  // Notes the outer object and counts the call before looking at the prepared result, so a failing
  // creation is counted as well. That failure leaves `out` unwritten; the null that CreatedBy
  // expects then has to come from com::CreateInstance.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    m_lastOuter = outer;
    ++m_creations;
    if (FAILED(m_result)) return m_result;
    auto* object = new TestObject(m_id, true, S_OK);
    const HRESULT hr = object->QueryInterface(iid, out);
    // Gives back the reference from new. After a successful QueryInterface the count goes from 2
    // to 1 and the caller owns the object; after a refused one it goes from 1 to 0 and the object
    // is deleted.
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

  ULONG refs() const { return m_refs; }
  int creations() const { return m_creations; }
  IUnknown* lastOuter() const { return m_lastOuter; }

 private:
  const int m_id;
  const HRESULT m_result;
  // Atomic, like the two members below, because the threaded test uses one factory from several
  // threads at once.
  std::atomic<ULONG> m_refs{1};
  std::atomic<int> m_creations{0};
  std::atomic<IUnknown*> m_lastOuter{nullptr};
};

// The maker of a new instance of `clsid` created the way the region load creates its render
// engine (no outer object, every server context, IUnknown); -1 when creation fails.
int CreatedBy(REFCLSID clsid, HRESULT* result = nullptr) {
  void* out = reinterpret_cast<void*>(0x1);  // sentinel: creation must write it
  const HRESULT hr = com::CreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, &out);
  if (result) *result = hr;
  if (FAILED(hr)) {
    EXPECT_EQ(out, nullptr) << "a failed creation leaves its out parameter null";
    return -1;
  }
  // The void pointer holds an IUnknown, so the way back starts from that type and goes down one
  // base at a time. This holds only for classes whose factory is a TestFactory.
  auto* object =
      static_cast<TestObject*>(static_cast<IRunnableObject*>(static_cast<IUnknown*>(out)));
  // Read before Release, which may delete the object.
  const int maker = object->maker();
  object->Release();
  return maker;
}

// On Windows COM has to be initialised on the thread that runs the test body, so each test enters
// the multithreaded apartment and leaves it afterwards. Elsewhere the fixture adds nothing.
class ComRuntimeTest : public ::testing::Test {
 protected:
#if defined(_WIN32)
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  }
  void TearDown() override {
    CoUninitialize();
  }
#endif
};

TEST_F(ComRuntimeTest, CreatesThroughAProcessLocalRegistration) {
  TestFactory factory(1);
  DWORD cookie = 0;
  ASSERT_EQ(com::RegisterClassObject(kClassA, &factory, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  EXPECT_GT(factory.refs(), 1u) << "the registration holds a reference";
  EXPECT_EQ(CreatedBy(kClassA), 1);
  EXPECT_EQ(factory.creations(), 1);
  EXPECT_EQ(factory.lastOuter(), nullptr);
  // Revoked while the factory is still in scope, because the registration refers to an object on
  // this stack.
  ASSERT_EQ(com::RevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs(), 1u);
  HRESULT hr = S_OK;
  EXPECT_EQ(CreatedBy(kClassA, &hr), -1);
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  // Still 1: the revoked factory was not asked again.
  EXPECT_EQ(factory.creations(), 1);
}

TEST_F(ComRuntimeTest, UnknownClassAndMissingOutParameter) {
  HRESULT hr = S_OK;
  EXPECT_EQ(CreatedBy(kUnregistered, &hr), -1);
  EXPECT_EQ(hr, REGDB_E_CLASSNOTREG);
  TestFactory factory(1);
  DWORD cookie = 0;
  ASSERT_EQ(com::RegisterClassObject(kClassA, &factory, &cookie), S_OK);
  EXPECT_EQ(com::CreateInstance(kClassA, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
  // The null out parameter is refused before the factory is reached.
  EXPECT_EQ(factory.creations(), 0);
  EXPECT_EQ(com::RevokeClassObject(cookie), S_OK);
}

TEST_F(ComRuntimeTest, TheFactoryAnswersWithItsOwnResultAndInterface) {
  TestFactory failing(1, E_OUTOFMEMORY);
  TestFactory working(2);
  DWORD cookieA = 0, cookieB = 0;
  ASSERT_EQ(com::RegisterClassObject(kClassA, &failing, &cookieA), S_OK);
  ASSERT_EQ(com::RegisterClassObject(kClassB, &working, &cookieB), S_OK);
  HRESULT hr = S_OK;
  EXPECT_EQ(CreatedBy(kClassA, &hr), -1);
  EXPECT_EQ(hr, E_OUTOFMEMORY);
  // The interface asked for reaches the factory: the objects are runnable.
  void* out = nullptr;
  ASSERT_EQ(com::CreateInstance(kClassB, nullptr, CLSCTX_ALL, IID_IRunnableObject, &out), S_OK);
  auto* runnable = static_cast<IRunnableObject*>(out);
  // A fresh object has a run count of zero, so creation alone must not have run it.
  EXPECT_FALSE(runnable->IsRunning());
  runnable->Release();
  EXPECT_EQ(com::RevokeClassObject(cookieA), S_OK);
  EXPECT_EQ(com::RevokeClassObject(cookieB), S_OK);
  EXPECT_EQ(failing.refs(), 1u);
  EXPECT_EQ(working.refs(), 1u);
}

#if !defined(_WIN32)
TEST_F(ComRuntimeTest, TheLatestRegistrationWinsWhileItLasts) {
  TestFactory first(1), second(2);
  DWORD cookie1 = 0, cookie2 = 0;
  ASSERT_EQ(com::RegisterClassObject(kClassA, &first, &cookie1), S_OK);
  ASSERT_EQ(com::RegisterClassObject(kClassA, &second, &cookie2), S_OK);
  // Two registrations of one class need separate cookies, or the revocations below could not
  // choose between them.
  EXPECT_NE(cookie1, cookie2);
  EXPECT_EQ(CreatedBy(kClassA), 2);
  ASSERT_EQ(com::RevokeClassObject(cookie2), S_OK);
  EXPECT_EQ(CreatedBy(kClassA), 1);
  // Revoking the earlier one while a later one stands leaves the later one.
  ASSERT_EQ(com::RegisterClassObject(kClassA, &second, &cookie2), S_OK);
  ASSERT_EQ(com::RevokeClassObject(cookie1), S_OK);
  EXPECT_EQ(CreatedBy(kClassA), 2);
  ASSERT_EQ(com::RevokeClassObject(cookie2), S_OK);
  EXPECT_EQ(CreatedBy(kClassA), -1);
  EXPECT_EQ(first.refs(), 1u);
  EXPECT_EQ(second.refs(), 1u);
}

TEST_F(ComRuntimeTest, RegistrationArgumentsAndUnknownCookies) {
  TestFactory factory(1);
  // Starts nonzero so that the zero expected below proves the refused call wrote it.
  DWORD cookie = 0xDEAD;
  EXPECT_EQ(com::RegisterClassObject(kClassA, nullptr, &cookie), E_INVALIDARG);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(com::RegisterClassObject(kClassA, &factory, nullptr), E_POINTER);
  // Neither refused registration kept a reference.
  EXPECT_EQ(factory.refs(), 1u);
  EXPECT_EQ(com::RevokeClassObject(0), E_INVALIDARG);
  ASSERT_EQ(com::RegisterClassObject(kClassA, &factory, &cookie), S_OK);
  EXPECT_EQ(com::RevokeClassObject(cookie + 1), E_INVALIDARG);
  EXPECT_EQ(com::RevokeClassObject(cookie), S_OK);
  EXPECT_EQ(com::RevokeClassObject(cookie), E_INVALIDARG) << "a cookie is good for one revocation";
  EXPECT_EQ(factory.refs(), 1u);
}

TEST_F(ComRuntimeTest, TheTableServesSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 300;
  TestFactory shared(100);
  std::vector<TestFactory*> own;
  // Allocated one by one because the atomic members make a TestFactory impossible to copy or move
  // into a vector.
  for (int t = 0; t < kThreads; ++t) own.push_back(new TestFactory(t));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const CLSID mine = MakeClsid(10 + static_cast<std::uint32_t>(t));
      for (int i = 0; i < kRounds; ++i) {
        DWORD cookie = 0, sharedCookie = 0;
        if (FAILED(com::RegisterClassObject(mine, own[t], &cookie))) ++failures;
        // Every thread registers the same factory for kClassB, so the maker is 100 whichever
        // registration answers.
        if (FAILED(com::RegisterClassObject(kClassB, &shared, &sharedCookie))) ++failures;
        if (CreatedBy(mine) != t) ++failures;
        if (CreatedBy(kClassB) != 100) ++failures;  // some registration of it always stands
        if (FAILED(com::RevokeClassObject(sharedCookie))) ++failures;
        if (FAILED(com::RevokeClassObject(cookie))) ++failures;
      }
    });
  }
  // All threads must be done before the counts are read and the factories deleted.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // 4 threads times 300 rounds make 1200 registrations, each of which must have returned its
  // references.
  EXPECT_EQ(shared.refs(), 1u);
  for (TestFactory* f : own) {
    EXPECT_EQ(f->refs(), 1u);
    delete f;
  }
}
#endif

// An object without IRunnableObject counts as success with no run; otherwise the object's own
// result comes back unchanged after exactly one run.
TEST_F(ComRuntimeTest, RunRunsWhatIsRunnableOnly) {
  struct Case {
    bool runnable;
    HRESULT runResult;
    HRESULT expected;
    int expectedRuns;
  };
  const Case cases[] = {
      {false, S_OK, S_OK, 0},
      {true, S_OK, S_OK, 1},
      {true, E_FAIL, E_FAIL, 1},
      {true, E_OUTOFMEMORY, E_OUTOFMEMORY, 1},
  };
  for (const Case& c : cases) {
    auto* object = new TestObject(0, c.runnable, c.runResult);
    EXPECT_EQ(com::Run(static_cast<IUnknown*>(object)), c.expected) << "runnable " << c.runnable;
    // The test's own reference keeps the object alive, so it can still be questioned after Run.
    EXPECT_EQ(object->runs(), c.expectedRuns);
    EXPECT_EQ(object->refs(), 1u) << "every reference Run takes is given back";
    object->Release();
  }
  EXPECT_EQ(com::Run(nullptr), E_INVALIDARG);
}

#if defined(_WIN32)
// A host that initialises a single-threaded apartment finds its registration just the same.
TEST(ComRuntimeApartmentTest, CreatesThroughARegistrationInASingleThreadedApartment) {
  // -2 is neither the factory's 7 nor the -1 of a failed creation, so it shows that creation was
  // never attempted.
  int maker = -2;
  HRESULT hr = E_UNEXPECTED;
  // An apartment belongs to a thread, so a new one is used and the test runner's thread stays as
  // it was.
  std::thread sta([&] {
    // Returning here leaves both starting values in place, and the expectations after the join
    // fail.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return;
    TestFactory factory(7);
    DWORD cookie = 0;
    if (SUCCEEDED(com::RegisterClassObject(kClassA, &factory, &cookie))) {
      maker = CreatedBy(kClassA, &hr);
      com::RevokeClassObject(cookie);
    }
    CoUninitialize();
  });
  // The join also makes the plain variables written by the thread readable here.
  sta.join();
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(maker, 7);
}
#endif

}  // namespace
