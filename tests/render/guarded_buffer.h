// Memory for kernel tests whose last byte is followed by an inaccessible page, so that a kernel
// that reads or writes one byte past its row faults at once (also without a sanitizer).
#pragma once

#include <cstddef>
#include <cstdint>

namespace trelm::rendertest {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(std::size_t bytes);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // The first of `bytes` usable bytes; the byte after the last one is in the guard page.
  std::uint8_t* data() const { return m_data; }
  std::size_t size() const { return m_bytes; }

  template <typename T>
  T* as() const {
    return static_cast<T*>(static_cast<void*>(m_data));
  }

 private:
  void* m_base = nullptr;
  std::size_t m_mapped = 0;
  std::uint8_t* m_data = nullptr;
  std::size_t m_bytes = 0;
};

}  // namespace trelm::rendertest
