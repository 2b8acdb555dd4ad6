// The intermediate buffer of one draw, every byte zero when the draw receives it.
//
// Large buffers are kept between draws: the draw pipeline clears what it used before it gives a
// buffer back, so the next draw gets it without mapping, faulting and zeroing fresh pages. The
// process keeps at most kIdleBuffers of them, the largest ones given back (a buffer serves any
// draw that needs no more bytes than it has), whatever the number of loaded regions; a buffer in
// use belongs to its draw alone, so draws on several threads each have their own.
#pragma once

#include <cstddef>

#include "platform/com_types.h"

namespace trelm::render {

class IntermediateBuffer {
 public:
  // Buffers smaller than this come from the heap and are freed after their draw.
  static constexpr std::size_t kKeptFrom = std::size_t{1} << 20;
  static constexpr int kIdleBuffers = 2;

  // At least `bytes` zero bytes; empty when they cannot be had.
  static IntermediateBuffer Acquire(std::size_t bytes);

  IntermediateBuffer() = default;
  IntermediateBuffer(IntermediateBuffer&& other) noexcept;
  IntermediateBuffer& operator=(IntermediateBuffer&& other) noexcept;
  IntermediateBuffer(const IntermediateBuffer&) = delete;
  IntermediateBuffer& operator=(const IntermediateBuffer&) = delete;
  // A buffer marked clean goes back to be kept; any other is freed.
  ~IntermediateBuffer();

  BYTE* get() const { return m_block; }
  explicit operator bool() const { return m_block != nullptr; }

  // The draw has made every byte zero again.
  void MarkClean() { m_clean = true; }

  // Frees the buffers kept idle (tests and benchmarks that measure a fresh start).
  static void ReleaseIdle();

 private:
  IntermediateBuffer(BYTE* block, std::size_t capacity) : m_block(block), m_capacity(capacity) {}
  void Reset();

  BYTE* m_block = nullptr;
  std::size_t m_capacity = 0;
  bool m_clean = false;
};

}  // namespace trelm::render
