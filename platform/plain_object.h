// The IUnknown of a heap object that cannot be aggregated: a reference count of its own and a
// QueryInterface over the interfaces it lists. Derive from
//
//   PlainObject<Implements<IFirst, IID_IFirst>, Implements<ISecond, IID_ISecond>, ...>
//
// and write only the interfaces' own methods. The object is made with one reference, for its
// creator, and deleted at its last Release. QueryInterface answers IUnknown (through the first
// interface, so that every path to IUnknown gives the same pointer) and each listed IID; it
// AddRefs what it hands out and sets the out pointer to null when it fails. A derived class may
// count its life elsewhere too (a module's lock count) in its constructor and destructor.
#pragma once

#include <atomic>

#include "platform/com_types.h"

namespace trelm::com {

// One interface of a PlainObject: its type and the IID QueryInterface answers it for.
template <typename Interface, const IID& Iid>
struct Implements {
  using Type = Interface;
  static const IID& iid() { return Iid; }
};

template <typename First, typename... Others>
class PlainObject : public First::Type, public Others::Type... {
 public:
  PlainObject() = default;
  PlainObject(const PlainObject&) = delete;
  PlainObject& operator=(const PlainObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    if (riid == IID_IUnknown) {
      *ppvObject = static_cast<typename First::Type*>(this);
    } else if (!(Offer<First>(riid, ppvObject) || ... || Offer<Others>(riid, ppvObject))) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~PlainObject() = default;

 private:
  template <typename Entry>
  bool Offer(REFIID riid, void** ppvObject) {
    if (riid != Entry::iid()) return false;
    *ppvObject = static_cast<typename Entry::Type*>(this);
    return true;
  }

  std::atomic<ULONG> m_references{1};
};

}  // namespace trelm::com
