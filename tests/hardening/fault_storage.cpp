#include "tests/hardening/fault_storage.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/storage.h"

namespace trelm::hardening {
namespace {

struct Plan {
  StreamFault fault = StreamFault::None;
  std::uint64_t n = 0;
  StreamFaultCounts counts;
};

Plan& ThePlan() {
  static Plan plan;
  return plan;
}

std::string Narrow(const OLECHAR* name) {
  std::string out;
  for (; name && *name; ++name) out.push_back(static_cast<char>(*name));
  return out;
}

class FaultStream final : public storage::Stream {
 public:
  FaultStream(std::unique_ptr<storage::Stream> inner, std::string name)
      : m_inner(std::move(inner)), m_name(std::move(name)) {}

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* delivered) override {
    Plan& plan = ThePlan();
    const std::uint64_t index = ++plan.counts.reads;
    if (index == plan.n && plan.fault == StreamFault::ReadError) {
      Hit(plan);
      if (delivered) *delivered = 0;
      return kInjectedReadError;
    }
    if (index == plan.n && plan.fault == StreamFault::ShortRead) {
      Hit(plan);
      return m_inner->Read(buffer, count / 2, delivered);
    }
    return m_inner->Read(buffer, count, delivered);
  }

  HRESULT Skip(std::uint32_t count) override {
    Plan& plan = ThePlan();
    const std::uint64_t index = ++plan.counts.skips;
    if (index == plan.n && plan.fault == StreamFault::SkipError) {
      Hit(plan);
      return kInjectedSkipError;
    }
    return m_inner->Skip(count);
  }

 private:
  void Hit(Plan& plan) {
    plan.counts.injected = true;
    std::snprintf(plan.counts.faultStream, sizeof plan.counts.faultStream, "%s", m_name.c_str());
  }

  std::unique_ptr<storage::Stream> m_inner;
  std::string m_name;
};

class FaultStorage final : public storage::Storage {
 public:
  explicit FaultStorage(std::unique_ptr<storage::Storage> inner) : m_inner(std::move(inner)) {}

  HRESULT OpenStorage(const OLECHAR* name, std::unique_ptr<storage::Storage>& out) override {
    std::unique_ptr<storage::Storage> inner;
    const HRESULT hr = m_inner->OpenStorage(name, inner);
    if (SUCCEEDED(hr) && inner) out = std::make_unique<FaultStorage>(std::move(inner));
    return hr;
  }

  HRESULT OpenStream(const OLECHAR* name, std::unique_ptr<storage::Stream>& out) override {
    std::unique_ptr<storage::Stream> inner;
    const HRESULT hr = m_inner->OpenStream(name, inner);
    if (SUCCEEDED(hr) && inner) out = std::make_unique<FaultStream>(std::move(inner), Narrow(name));
    return hr;
  }

 private:
  std::unique_ptr<storage::Storage> m_inner;
};

}  // namespace

void ArmStreamFault(StreamFault fault, std::uint64_t n) {
  Plan& plan = ThePlan();
  plan.fault = fault;
  plan.n = n;
  plan.counts = {};
}

StreamFaultCounts StreamFaultResult() {
  return ThePlan().counts;
}

}  // namespace trelm::hardening

// The linker routes the region load's call of trelm::storage::OpenStorageFile here
// (--wrap=<its mangled name>); __real_ is the original.
#define TRELM_OPEN_STORAGE_FILE \
  _ZN5trelm7storage15OpenStorageFileEPKDsRSt10unique_ptrINS0_7StorageESt14default_deleteIS4_EE
#define TRELM_CONCAT2(a, b) a##b
#define TRELM_CONCAT(a, b) TRELM_CONCAT2(a, b)

extern "C" HRESULT TRELM_CONCAT(__real_, TRELM_OPEN_STORAGE_FILE)(
    const OLECHAR* path, std::unique_ptr<trelm::storage::Storage>& out);

extern "C" HRESULT TRELM_CONCAT(__wrap_, TRELM_OPEN_STORAGE_FILE)(
    const OLECHAR* path, std::unique_ptr<trelm::storage::Storage>& out) {
  std::unique_ptr<trelm::storage::Storage> inner;
  const HRESULT hr = TRELM_CONCAT(__real_, TRELM_OPEN_STORAGE_FILE)(path, inner);
  ++trelm::hardening::ThePlan().counts.opens;
  if (SUCCEEDED(hr) && inner) {
    out = std::make_unique<trelm::hardening::FaultStorage>(std::move(inner));
  }
  return hr;
}
