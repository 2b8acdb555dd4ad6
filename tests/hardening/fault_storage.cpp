/*
 * Decorators that pass storage and stream calls on to the objects they own and spoil one chosen
 * call. The arming functions fill a single plan shared by the whole process; every decorated
 * stream consults it and advances its counters, so call numbers run across all streams. The
 * wrapped open function decorates the root storage, which in turn decorates what is opened through
 * it. Arm before the load under test and fetch the result before arming again, since arming clears
 * the counts.
 */
#include "tests/hardening/fault_storage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace trelm::hardening {
namespace {

struct Plan {
  StreamFault fault = StreamFault::None;
  std::uint64_t n = 0;           // by call; 0 when by place
  const char* stream = nullptr;  // by place
  std::uint64_t offset = 0;      // by place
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
    if (delivered) *delivered = 0;
    // This call is already counted and its delivered size zeroed, so reads after a fault by place
    // still show in the counts.
    if (m_ended) return m_failure;
    std::uint32_t ask = count;
    bool hit = false;
    if (plan.n != 0) {
      hit = index == plan.n &&
            (plan.fault == StreamFault::ReadError || plan.fault == StreamFault::ShortRead);
      // Half is rounded down: a Read of 5 bytes asks for 2, and a Read of 1 asks for none.
      if (hit && plan.fault == StreamFault::ShortRead) ask = count / 2;
      if (hit && plan.fault == StreamFault::ReadError) ask = 0;
    } else if (plan.stream && m_name == plan.stream && plan.fault != StreamFault::SkipError &&
               m_position + count > plan.offset) {
      hit = true;
      // With offset 100, a read of 8 bytes at position 96 gets 4, and one that starts past 100
      // gets none. A read that ends exactly at 100 is not a hit.
      ask = static_cast<std::uint32_t>(plan.offset > m_position ? plan.offset - m_position : 0);
    }
    std::uint32_t got = 0;
    HRESULT hr = S_OK;
    // Asking for nothing leaves the inner stream alone and hr at S_OK, so a ReadError by call
    // consumes no bytes and a later Read goes on from the same position.
    if (ask > 0) hr = m_inner->Read(buffer, ask, &got);
    m_position += got;
    if (delivered) *delivered = got;
    if (!hit) return hr;
    Hit(plan);
    if (plan.n == 0) {
      // By place the stream stays as the fault left it: failed, or ended.
      m_ended = true;
      m_failure = plan.fault == StreamFault::ReadError ? kInjectedReadError : S_OK;
    }
    return plan.fault == StreamFault::ReadError ? kInjectedReadError : hr;
  }

  HRESULT Skip(std::uint32_t count) override {
    Plan& plan = ThePlan();
    const std::uint64_t index = ++plan.counts.skips;
    if (plan.n != 0 && index == plan.n && plan.fault == StreamFault::SkipError) {
      Hit(plan);
      return kInjectedSkipError;
    }
    // Skipped bytes count too, so that a fault by place is measured from the start of the stream
    // and not in bytes read. An injected failure returns before anything moves.
    m_position += count;
    return m_inner->Skip(count);
  }

 private:
  void Hit(Plan& plan) {
    plan.counts.injected = true;
    // Longer names are cut to 31 characters plus the terminator.
    std::snprintf(plan.counts.faultStream, sizeof plan.counts.faultStream, "%s", m_name.c_str());
  }

  std::unique_ptr<storage::Stream> m_inner;
  std::string m_name;
  std::uint64_t m_position = 0;  // bytes read and skipped
  bool m_ended = false;
  HRESULT m_failure = S_OK;
};

class FaultStorage final : public storage::Storage {
 public:
  explicit FaultStorage(std::unique_ptr<storage::Storage> inner) : m_inner(std::move(inner)) {}

  HRESULT OpenStorage(const OLECHAR* name, std::unique_ptr<storage::Storage>& out,
                      std::string* reason) override {
    std::unique_ptr<storage::Storage> inner;
    const HRESULT hr = m_inner->OpenStorage(name, inner, reason);
    // Nested storages are wrapped as well, so streams at any depth are decorated. On failure the
    // caller's pointer stays untouched.
    if (SUCCEEDED(hr) && inner) out = std::make_unique<FaultStorage>(std::move(inner));
    return hr;
  }

  HRESULT OpenStream(const OLECHAR* name, std::unique_ptr<storage::Stream>& out,
                     std::string* reason) override {
    std::unique_ptr<storage::Stream> inner;
    const HRESULT hr = m_inner->OpenStream(name, inner, reason);
    if (SUCCEEDED(hr) && inner) out = std::make_unique<FaultStream>(std::move(inner), Narrow(name));
    return hr;
  }

 private:
  std::unique_ptr<storage::Storage> m_inner;
};

}  // namespace

void ArmStreamFault(StreamFault fault, std::uint64_t n) {
  Plan& plan = ThePlan();
  // Starting from a fresh plan also clears the fields of the other way of choosing: a leftover
  // nonzero n would make Read ignore the place.
  plan = Plan();
  plan.fault = fault;
  plan.n = n;
}

void ArmStreamFaultAt(StreamFault fault, const char* stream, std::uint64_t offset) {
  Plan& plan = ThePlan();
  plan = Plan();
  plan.fault = fault;
  plan.stream = stream;
  plan.offset = offset;
}

StreamFaultCounts StreamFaultResult() {
  return ThePlan().counts;
}

std::unique_ptr<storage::Stream> MakeFaultStream(std::unique_ptr<storage::Stream> inner,
                                                 const char* name) {
  return std::make_unique<FaultStream>(std::move(inner), name);
}

}  // namespace trelm::hardening

// The linker routes the region load's call of trelm::storage::OpenStorageFile here
// (--wrap=<its mangled name>); __real_ is the original.
#define TRELM_OPEN_STORAGE_FILE \
  _ZN5trelm7storage15OpenStorageFileEPKDsRSt10unique_ptrINS0_7StorageESt14default_deleteIS4_EEPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE
// The second level is needed because operands of ## are not expanded: pasting directly would give
// __real_TRELM_OPEN_STORAGE_FILE instead of the mangled name.
#define TRELM_CONCAT2(a, b) a##b
#define TRELM_CONCAT(a, b) TRELM_CONCAT2(a, b)

extern "C" HRESULT TRELM_CONCAT(__real_, TRELM_OPEN_STORAGE_FILE)(
    const OLECHAR* path, std::unique_ptr<trelm::storage::Storage>& out, std::string* reason);

extern "C" HRESULT TRELM_CONCAT(__wrap_, TRELM_OPEN_STORAGE_FILE)(
    const OLECHAR* path, std::unique_ptr<trelm::storage::Storage>& out, std::string* reason) {
  std::unique_ptr<trelm::storage::Storage> inner;
  const HRESULT hr = TRELM_CONCAT(__real_, TRELM_OPEN_STORAGE_FILE)(path, inner, reason);
  // Failed opens are counted as well.
  ++trelm::hardening::ThePlan().counts.opens;
  if (SUCCEEDED(hr) && inner) {
    out = std::make_unique<trelm::hardening::FaultStorage>(std::move(inner));
  }
  return hr;
}
