/*
 * Keeps the current module in one atomic pointer, through which LockModule and UnlockModule reach
 * its lock count.
 */
#include "platform/atl/module.h"

#include "platform/atl/type_info_holder.h"

namespace trelm::atl {
namespace {

std::atomic<CAtlModule*> g_current{nullptr};

}  // namespace

CAtlModule::CAtlModule() {
  g_current.store(this);
}

CAtlModule::~CAtlModule() {
  CAtlModule* self = this;
  // A module constructed later may have replaced this one; the exchange then fails and leaves that
  // one current.
  g_current.compare_exchange_strong(self, nullptr);
  CComTypeInfoHolder::ReleaseAll();
}

LONG CAtlModule::Lock() {
  return ++m_nLockCnt;
}
LONG CAtlModule::Unlock() {
  return --m_nLockCnt;
}
LONG CAtlModule::GetLockCount() {
  return m_nLockCnt.load();
}

CAtlModule* CAtlModule::Current() {
  return g_current.load();
}

void LockModule() {
  if (CAtlModule* module = CAtlModule::Current()) module->Lock();
}

void UnlockModule() {
  if (CAtlModule* module = CAtlModule::Current()) module->Unlock();
}

}  // namespace trelm::atl
