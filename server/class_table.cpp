#include "server/class_table.h"

#include <iterator>
#include <mutex>
#include <new>

#include "component/trelm_region_obj.h"
#include "server/class_factory.h"
#include "server/module.h"

namespace trelm::server {
namespace {

struct ClassEntry {
  const CLSID* clsid;
  Creator creator;
  // The table's reference; created on the first request, under the module's critical section.
  CachedClassFactory* factory;
};

// Trivially destructible, so it outlives the module object's destructor that empties it.
ClassEntry g_classes[] = {
    {&CLSID_TrelmRegionObj, &CTrelmRegionObj::CreatorClass::CreateInstance, nullptr},
};

}  // namespace

HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  *out = nullptr;
  for (ClassEntry& entry : g_classes) {
    if (!IsEqualCLSID(clsid, *entry.clsid)) continue;
    CachedClassFactory* factory;
    {
      std::lock_guard<std::mutex> lock(_AtlModule.CriticalSection());
      if (!entry.factory) {
        entry.factory = new (std::nothrow) CachedClassFactory(entry.creator);
        if (!entry.factory) return E_OUTOFMEMORY;
      }
      factory = entry.factory;
    }
    return factory->QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

void ReleaseClassObjects() {
  for (ClassEntry& entry : g_classes) {
    if (CachedClassFactory* factory = entry.factory) {
      entry.factory = nullptr;
      factory->Release();
    }
  }
}

}  // namespace trelm::server
