/*
 * Keeps at most one fallback factory per class ID in a process-wide table guarded by a mutex.
 * Setting adds or replaces the entry, or removes it when the factory is null. Finding takes the
 * caller's reference under the lock, so a concurrent replacement cannot free the factory first.
 */
#include "platform/linux/com_default_linux.h"

#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "platform/com_runtime.h"

namespace trelm::com {
namespace {

struct DefaultEntry {
  CLSID clsid;
  IClassFactory* factory;  // one reference, held for the process's life
};

struct Defaults {
  std::mutex mutex;
  std::vector<DefaultEntry> entries;
};

Defaults& Table() {
  // Never destroyed, like the registration table: a default outlives static destruction.
  static Defaults* defaults = new Defaults();
  return *defaults;
}

}  // namespace

HRESULT SetDefaultClassObject(REFCLSID clsid, IClassFactory* factory) {
  IClassFactory* replaced = nullptr;
  try {
    Defaults& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.begin();
    while (it != table.entries.end() && !IsEqualGUID(it->clsid, clsid)) ++it;
    if (it != table.entries.end()) {
      replaced = it->factory;
      if (factory) {
        it->factory = factory;
      } else {
        table.entries.erase(it);
      }
    } else if (factory) {
      table.entries.push_back({clsid, factory});
    }
    // Runs after push_back can no longer throw and before the old reference is dropped, so setting
    // the same factory again is harmless.
    if (factory) factory->AddRef();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::system_error&) {
    return E_UNEXPECTED;
  }
  // The lock is already released: a final Release may call back into this table, whose mutex is
  // not recursive.
  if (replaced) replaced->Release();
  return S_OK;
}

ComPtr<IClassFactory> FindDefaultClassObject(REFCLSID clsid) {
  try {
    Defaults& table = Table();
    std::lock_guard lock(table.mutex);
    for (const DefaultEntry& entry : table.entries) {
      if (IsEqualGUID(entry.clsid, clsid)) return ComPtr<IClassFactory>(entry.factory);
    }
  } catch (const std::system_error&) {  // the lock could not be taken: no default
  }
  return nullptr;
}

}  // namespace trelm::com
