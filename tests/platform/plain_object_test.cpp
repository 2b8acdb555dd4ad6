// PlainObject's IUnknown (identity, the out pointer, the count, the delete at the last Release)
// and PlainClassFactory's creation and lock counting, on an object with two interfaces.
#include "platform/plain_object.h"

#include <gtest/gtest.h>

#include "platform/plain_class_factory.h"

namespace {

namespace com = trelm::com;

struct ISquare : IUnknown {
  virtual int STDMETHODCALLTYPE Square(int x) = 0;
};
struct IHalf : IUnknown {
  virtual int STDMETHODCALLTYPE Half(int x) = 0;
};
// The IDs differ in their first field and their last byte, so a comparison that stops short of
// either still tells them apart only by the other.
constexpr IID kSquare = {
    0x3A1E0001, 0x6B2C, 0x4D0E, {0x8A, 0x41, 0x19, 0x7C, 0x22, 0x5D, 0xE0, 0x01}};
constexpr IID kHalf = {
    0x3A1E0002, 0x6B2C, 0x4D0E, {0x8A, 0x41, 0x19, 0x7C, 0x22, 0x5D, 0xE0, 0x02}};
// No Arithmetic base is listed with this ID, so a query for it must be refused.
constexpr IID kNeither = {
    0x3A1E0003, 0x6B2C, 0x4D0E, {0x8A, 0x41, 0x19, 0x7C, 0x22, 0x5D, 0xE0, 0x03}};

// Arithmetic objects now alive. The tests share it, so each must bring it back to 0 or the other's
// checks fail.
int g_live = 0;

// Each interface brings its own IUnknown base, so one object has two IUnknown addresses.
// QueryInterface has to settle on one of them.
class Arithmetic final
    : public com::PlainObject<com::Implements<ISquare, kSquare>, com::Implements<IHalf, kHalf>> {
 public:
  Arithmetic() { ++g_live; }
  ~Arithmetic() override { --g_live; }
  int STDMETHODCALLTYPE Square(int x) override { return x * x; }
  int STDMETHODCALLTYPE Half(int x) override { return x / 2; }
};

// The count after one more AddRef and Release: the count as it stands.
ULONG Count(IUnknown* object) {
  // The caller must already hold a reference; otherwise the Release here would delete the object.
  object->AddRef();
  return object->Release();
}

TEST(PlainObject, AnswersItsInterfacesAndOneIdentity) {
  auto* object = new Arithmetic;
  ISquare* square = object;
  IHalf* half = object;
  struct Case {
    const char* name;
    IUnknown* asked;
    const IID* iid;
    void* expected;
  };
  // Comparing raw addresses works because the ISquare and IHalf parts lie at different places in
  // the object. A query for IUnknown must give the ISquare part whichever part is asked, since COM
  // compares identity by that pointer.
  const Case cases[] = {
      {"IUnknown of the first", square, &IID_IUnknown, square},
      {"IUnknown of the second", half, &IID_IUnknown, square},
      {"first of the second", half, &kSquare, square},
      {"second of the first", square, &kHalf, half},
      {"second of the second", half, &kHalf, half},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* out = nullptr;
    ASSERT_EQ(c.asked->QueryInterface(*c.iid, &out), S_OK);
    EXPECT_EQ(out, c.expected);
    // One reference from creation plus one from the query. The Release below returns the count to
    // 1, so every case starts alike.
    EXPECT_EQ(Count(square), 2u) << "the interface handed out holds a reference";
    static_cast<IUnknown*>(out)->Release();
  }
  EXPECT_EQ(half->Half(9), 4);
  EXPECT_EQ(square->Square(9), 81);

  void* out = &out;  // not null, so that clearing shows
  EXPECT_EQ(half->QueryInterface(kNeither, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(half->QueryInterface(IID_IClassFactory, &out), E_NOINTERFACE);
  EXPECT_EQ(square->QueryInterface(kSquare, nullptr), E_POINTER);
  EXPECT_EQ(Count(square), 1u) << "a failed QueryInterface takes no reference";

  EXPECT_EQ(g_live, 1);
  // Both interfaces share one count, so this Release ends the object for half as well; neither
  // pointer may be used afterwards.
  EXPECT_EQ(square->Release(), 0u);
  EXPECT_EQ(g_live, 0) << "deleted at the last Release";
}

// Locks taken minus locks given back, as reported by the factory through Lock.
int g_locks = 0;
void Lock(bool lock) {
  g_locks += lock ? 1 : -1;
}
Arithmetic* MakeArithmetic() {
  return new Arithmetic;
}
// Stands for a creation that fails, to see what the factory makes of a null object.
Arithmetic* MakeNothing() {
  return nullptr;
}

TEST(PlainClassFactory, CreatesCountsLocksAndRefuses) {
  auto* factory = new com::PlainClassFactory<Arithmetic>(&MakeArithmetic, &Lock);
  EXPECT_EQ(g_locks, 1) << "a factory keeps its module loaded";
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(g_locks, 2);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(g_locks, 1);

  void* out = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, kHalf, &out), S_OK);
  auto* half = static_cast<IHalf*>(out);
  EXPECT_EQ(half->Half(10), 5);
  // A count of 2 would mean that the reference from creation was kept beside the one from the
  // query, and the Release below would then leave the object alive.
  EXPECT_EQ(Count(half), 1u) << "the caller holds the only reference";
  half->Release();
  EXPECT_EQ(g_live, 0);

  struct Refusal {
    const char* name;
    IUnknown* outer;
    const IID* iid;
    HRESULT expected;
  };
  IUnknown* outer = factory;  // any object: the factory never aggregates
  const Refusal refusals[] = {
      {"an outer object", outer, &kSquare, CLASS_E_NOAGGREGATION},
      {"an interface the object lacks", nullptr, &kNeither, E_NOINTERFACE},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // Refilled for each case, so that a null left by the case before cannot pass for clearing.
    out = &out;
    EXPECT_EQ(factory->CreateInstance(r.outer, *r.iid, &out), r.expected);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(g_live, 0) << "nothing is left alive";
  }
  EXPECT_EQ(factory->CreateInstance(nullptr, kSquare, nullptr), E_POINTER);

  void* self = nullptr;
  ASSERT_EQ(factory->QueryInterface(IID_IClassFactory, &self), S_OK);
  EXPECT_EQ(self, static_cast<IClassFactory*>(factory));
  static_cast<IUnknown*>(self)->Release();
  // The query's reference went back just above, so this is the last one and the factory goes with
  // it.
  EXPECT_EQ(factory->Release(), 0u);
  EXPECT_EQ(g_locks, 0) << "the released factory gives its lock back";

  // Made without a lock function, so this factory leaves g_locks alone.
  auto* empty = new com::PlainClassFactory<Arithmetic>(&MakeNothing);
  out = &out;
  EXPECT_EQ(empty->CreateInstance(nullptr, kSquare, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  empty->Release();
}

}  // namespace
