// A stream over bytes in memory, for feeding record readers without a compound file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/storage.h"

namespace trelm::hardening {

class MemoryStream final : public storage::Stream {
 public:
  MemoryStream(const std::uint8_t* data, std::size_t size) : m_bytes(data, data + size) {}

  HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* delivered) override {
    const std::size_t left = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
    const std::size_t n = std::min<std::size_t>(count, left);
    if (n) std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    if (delivered) *delivered = static_cast<std::uint32_t>(n);
    return S_OK;
  }
  HRESULT Skip(std::uint32_t count) override {
    m_position += count;
    return S_OK;
  }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::size_t m_position = 0;  // may pass the end, as a seek may
};

}  // namespace trelm::hardening
