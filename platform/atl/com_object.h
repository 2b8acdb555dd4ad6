// The object layer: the reference-counted object root, the plain object (CComObject), the
// aggregated object (CComAggObject, whose inner IUnknown has a count of its own while every
// other interface delegates its IUnknown methods to the outer object through
// CComContainedObject), and the creators that make either one.
//
// A class T built on this layer derives from CComObjectRootEx and from its interfaces, and gives
//   static const QiEntry* GetComMap();   // its QueryInterface table (com_map.h)
//   HRESULT FinalConstruct();            // second-stage construction; a failure destroys it
//   void FinalRelease();                 // runs before destruction, also after a failed
//                                        // FinalConstruct
// It leaves QueryInterface, AddRef and Release to the wrapper that makes it concrete.
#pragma once

#include <atomic>
#include <limits>
#include <new>

#include "platform/atl/com_map.h"
#include "platform/atl/module.h"
#include "platform/atl/thread_model.h"
#include "platform/com_types.h"

namespace trelm::atl {

template <class ThreadModel>
class CComObjectRootEx {
 public:
  using ThreadModelType = ThreadModel;

  LONG InternalAddRef() { return ThreadModel::Increment(m_dwRef); }
  LONG InternalRelease() { return ThreadModel::Decrement(m_dwRef); }

  // The object's own critical section. The layer never takes it; a class may.
  void Lock() { m_critsec.Lock(); }
  void Unlock() { m_critsec.Unlock(); }

  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

  // The outer object when the object lives inside an aggregate; null otherwise.
  IUnknown* OuterUnknown() const { return m_pOuterUnknown; }

 protected:
  CComObjectRootEx() = default;
  ~CComObjectRootEx() = default;
  CComObjectRootEx(const CComObjectRootEx&) = delete;
  CComObjectRootEx& operator=(const CComObjectRootEx&) = delete;

  std::atomic<LONG> m_dwRef{0};
  IUnknown* m_pOuterUnknown = nullptr;
  typename ThreadModel::AutoCriticalSection m_critsec;
};

// The count a destroyed object is left with, so that a stray AddRef/Release pair during
// destruction cannot delete it a second time.
inline constexpr LONG kDestroyingRefCount = -(std::numeric_limits<LONG>::max() / 2);

// A stand-alone object: its IUnknown methods are its own.
template <class Base>
class CComObject : public Base {
 public:
  explicit CComObject(void* = nullptr) { LockModule(); }
  ~CComObject() override {
    this->m_dwRef = kDestroyingRefCount;
    this->FinalRelease();
    UnlockModule();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return InternalQueryInterface(static_cast<Base*>(this), Base::GetComMap(), iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(this->InternalAddRef()); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG count = this->InternalRelease();
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }
};

// The object inside an aggregate: AddRef, Release and QueryInterface of every interface it
// hands out go to the outer object.
template <class Base>
class CComContainedObject : public Base {
 public:
  explicit CComContainedObject(IUnknown* outer) { this->m_pOuterUnknown = outer; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return this->m_pOuterUnknown->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return this->m_pOuterUnknown->AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return this->m_pOuterUnknown->Release(); }

  // The object's own answer, for the inner IUnknown.
  HRESULT QueryInterfaceFromMap(REFIID iid, void** out) {
    return InternalQueryInterface(static_cast<Base*>(this), Base::GetComMap(), iid, out);
  }
};

// The inner IUnknown of an aggregated object: it alone counts the object's lifetime, and it
// answers IUnknown with itself and every other interface from the contained object's table.
template <class Base>
class CComAggObject : public IUnknown {
 public:
  explicit CComAggObject(void* outer) : m_contained(static_cast<IUnknown*>(outer)) { LockModule(); }
  CComAggObject(const CComAggObject&) = delete;
  CComAggObject& operator=(const CComAggObject&) = delete;
  virtual ~CComAggObject() {
    m_dwRef = kDestroyingRefCount;
    m_contained.FinalRelease();
    UnlockModule();
  }

  LONG InternalAddRef() { return Base::ThreadModelType::Increment(m_dwRef); }
  LONG InternalRelease() { return Base::ThreadModelType::Decrement(m_dwRef); }
  HRESULT FinalConstruct() { return m_contained.FinalConstruct(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return m_contained.QueryInterfaceFromMap(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InternalAddRef()); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG count = InternalRelease();
    if (count == 0) delete this;
    return static_cast<ULONG>(count);
  }

  CComContainedObject<Base> m_contained;

 private:
  std::atomic<LONG> m_dwRef{0};
};

// Makes one object of the concrete class T (CComObject<X> or CComAggObject<X>): allocation,
// FinalConstruct under a temporary reference, then the query for `iid`. Any failure destroys
// the object and gives its code; a failed allocation gives E_OUTOFMEMORY.
template <class T>
struct CComCreator {
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    T* object = nullptr;
    try {
      object = new T(outer);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    object->InternalAddRef();
    HRESULT hr = object->FinalConstruct();
    object->InternalRelease();
    if (SUCCEEDED(hr)) hr = object->QueryInterface(iid, out);
    if (FAILED(hr)) {
      *out = nullptr;
      delete object;
    }
    return hr;
  }
};

// A plain object without an outer object, an aggregated one with it. The class factory checks
// that an outer object asks for IID_IUnknown before it gets here.
template <class Plain, class Aggregated>
struct Creator {
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) {
    return outer ? CComCreator<Aggregated>::CreateInstance(outer, iid, out)
                 : CComCreator<Plain>::CreateInstance(outer, iid, out);
  }
};

// The class's identity and creator, for the class factory of the server.
template <class T, const CLSID* pclsid>
class CComCoClass {
 public:
  using CreatorClass = Creator<CComObject<T>, CComAggObject<T>>;
  static const CLSID& GetObjectCLSID() { return *pclsid; }
};

}  // namespace trelm::atl
