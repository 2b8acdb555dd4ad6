// An in-memory trelm::storage::Stream over a byte vector, for reader tests. It can be told to
// fail its n-th Read or n-th Skip call, and counts the calls it gets.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/storage.h"

namespace trelm::testsupport {

class MemoryStream final : public storage::Stream {
 public:
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;
  HRESULT Skip(std::uint32_t count) override;

  // The `call`-th Read (1-based) fails with `result` and delivers nothing; 0 turns it off.
  void FailReadAt(std::uint32_t call, HRESULT result = STG_E_READFAULT) {
    m_failReadAt = call;
    m_readFailure = result;
  }
  // The `call`-th Skip (1-based) fails with `result` and does not move; 0 turns it off.
  void FailSkipAt(std::uint32_t call, HRESULT result = STG_E_INVALIDFUNCTION) {
    m_failSkipAt = call;
    m_skipFailure = result;
  }

  std::uint64_t position() const { return m_position; }
  std::uint32_t readCalls() const { return m_readCalls; }
  std::uint32_t skipCalls() const { return m_skipCalls; }
  std::size_t size() const { return m_bytes.size(); }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::uint64_t m_position = 0;
  std::uint32_t m_readCalls = 0;
  std::uint32_t m_skipCalls = 0;
  std::uint32_t m_failReadAt = 0;
  std::uint32_t m_failSkipAt = 0;
  HRESULT m_readFailure = STG_E_READFAULT;
  HRESULT m_skipFailure = STG_E_INVALIDFUNCTION;
};

}  // namespace trelm::testsupport
