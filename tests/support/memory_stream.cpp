/*
 * Serves bytes from a vector through one position that Read and Skip share, counting each call
 * before testing whether it is the one told to fail.
 */
#include "tests/support/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace trelm::testsupport {

HRESULT MemoryStream::Read(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
  ++m_readCalls;
  if (delivered != nullptr) *delivered = 0;
  if (m_readCalls == m_failReadAt) return m_readFailure;
  // Guards the unsigned subtraction: with 10 bytes and position 12, after a long Skip, it gives 0
  // rather than wrapping.
  const std::uint64_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(available, count));
  if (n > 0) std::memcpy(buffer, m_bytes.data() + m_position, n);
  m_position += n;
  if (delivered != nullptr) *delivered = n;
  return S_OK;
}

HRESULT MemoryStream::Skip(std::uint32_t count) {
  ++m_skipCalls;
  if (m_skipCalls == m_failSkipAt) return m_skipFailure;
  m_position += count;  // past the end is allowed, as with a seek
  return S_OK;
}

}  // namespace trelm::testsupport
