/*
 * Clears *inner before the platform branch, so S_OK with a null *inner is the normal outcome off
 * Windows.
 */
#include "platform/atl/free_threaded_marshaler.h"

namespace trelm::atl {

HRESULT CreateFreeThreadedMarshaler(IUnknown* controlling, IUnknown** inner) {
  if (!inner) return E_POINTER;
  *inner = nullptr;
#if defined(_WIN32)
  return CoCreateFreeThreadedMarshaler(controlling, inner);
#else
  (void)controlling;
  return S_OK;
#endif
}

}  // namespace trelm::atl
