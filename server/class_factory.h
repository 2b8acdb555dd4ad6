// The class factory of the class table: CComClassFactory's checks in front of a creator, held as
// a cached object. The class table keeps one reference that does not lock the module; the first
// reference handed out raises the module's lock count, and the release that leaves only the
// table's reference lowers it again.
#pragma once

#include <atomic>

#include "platform/com_types.h"

namespace trelm::server {

// Makes the object: a plain one without `outer`, an aggregated one (answering with its inner
// IUnknown) with it; E_OUTOFMEMORY when it cannot be allocated.
using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** out);

class CachedClassFactory final : public IClassFactory {
 public:
  // The new factory has one reference: the class table's.
  explicit CachedClassFactory(Creator creator) : m_creator(creator) {}
  CachedClassFactory(const CachedClassFactory&) = delete;
  CachedClassFactory& operator=(const CachedClassFactory&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ~CachedClassFactory() = default;
  std::atomic<ULONG> m_refs{1};
  Creator m_creator;
};

}  // namespace trelm::server
