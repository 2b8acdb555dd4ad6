/*
 * Hands out zeroed blocks and keeps large ones for reuse in a process-wide store behind a mutex.
 * Acquire tries the store first and allocates on a miss; Reset, run by the destructor and by move
 * assignment, gives back a large block marked clean and frees any other. Nothing here clears or
 * checks a returned block, so MarkClean must come after the clearing, with no write following it.
 */
#include "render/intermediate_buffer.h"

#include <mutex>
#include <utility>

#include "platform/zeroed_memory.h"

namespace trelm::render {
namespace {

struct Idle {
  BYTE* block = nullptr;
  std::size_t capacity = 0;
};

// The idle buffers of the process; freed when the module is unloaded.
class IdleBuffers {
 public:
  ~IdleBuffers() { ReleaseAll(); }

  // The smallest idle buffer of at least `bytes`, taken out; null when there is none.
  Idle Take(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int best = -1;
    for (int i = 0; i < IntermediateBuffer::kIdleBuffers; ++i) {
      if (!m_idle[i].block || m_idle[i].capacity < bytes) continue;
      if (best < 0 || m_idle[i].capacity < m_idle[best].capacity) best = i;
    }
    if (best < 0) return {};
    // Emptying the place under the lock keeps a second thread from taking the same block.
    return std::exchange(m_idle[best], Idle{});
  }

  // Keeps `buffer` in a free place, or in place of a smaller idle one; what is not kept is freed.
  void Give(Idle buffer) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      int smallest = 0;
      for (int i = 0; i < IntermediateBuffer::kIdleBuffers; ++i) {
        if (!m_idle[i].block) {
          smallest = i;
          break;
        }
        if (m_idle[i].capacity < m_idle[smallest].capacity) smallest = i;
      }
      // With 8 and 16 MiB idle, a 12 MiB buffer displaces the 8, which the swap leaves in `buffer`
      // to be freed below; a 4 MiB one is freed itself.
      if (!m_idle[smallest].block || m_idle[smallest].capacity < buffer.capacity) {
        std::swap(m_idle[smallest], buffer);
      }
    }
    if (buffer.block) memory::FreeZeroed(buffer.block, buffer.capacity);
  }

  void ReleaseAll() {
    // The blocks are moved out under the lock and freed after it, so other threads do not wait for
    // the freeing.
    Idle released[IntermediateBuffer::kIdleBuffers];
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      for (int i = 0; i < IntermediateBuffer::kIdleBuffers; ++i) {
        released[i] = std::exchange(m_idle[i], Idle{});
      }
    }
    for (const Idle& idle : released) {
      if (idle.block) memory::FreeZeroed(idle.block, idle.capacity);
    }
  }

 private:
  std::mutex m_mutex;
  Idle m_idle[IntermediateBuffer::kIdleBuffers];
};

IdleBuffers& TheIdleBuffers() {
  static IdleBuffers buffers;
  return buffers;
}

}  // namespace

IntermediateBuffer IntermediateBuffer::Acquire(std::size_t bytes) {
  if (bytes >= kKeptFrom) {
    const Idle idle = TheIdleBuffers().Take(bytes);
    // The block's own capacity is passed on, not `bytes`: a 4 MiB block lent to a 2 MiB draw must
    // go back, or be freed, as 4 MiB.
    if (idle.block) return IntermediateBuffer(idle.block, idle.capacity);
  }
  auto* block = static_cast<BYTE*>(memory::AllocateZeroed(bytes));
  return block ? IntermediateBuffer(block, bytes) : IntermediateBuffer();
}

// The source is left without a block, so its destructor does nothing and the block has one owner.
IntermediateBuffer::IntermediateBuffer(IntermediateBuffer&& other) noexcept
    : m_block(std::exchange(other.m_block, nullptr)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_clean(std::exchange(other.m_clean, false)) {}

IntermediateBuffer& IntermediateBuffer::operator=(IntermediateBuffer&& other) noexcept {
  if (this != &other) {
    // The block held so far must be let go before its pointer is overwritten, or it would leak.
    Reset();
    m_block = std::exchange(other.m_block, nullptr);
    m_capacity = std::exchange(other.m_capacity, 0);
    m_clean = std::exchange(other.m_clean, false);
  }
  return *this;
}

IntermediateBuffer::~IntermediateBuffer() {
  Reset();
}

void IntermediateBuffer::Reset() {
  if (!m_block) return;
  if (m_clean && m_capacity >= kKeptFrom) {
    TheIdleBuffers().Give(Idle{m_block, m_capacity});
  } else {
    memory::FreeZeroed(m_block, m_capacity);
  }
  m_block = nullptr;
  m_capacity = 0;
  m_clean = false;
}

void IntermediateBuffer::ReleaseIdle() {
  TheIdleBuffers().ReleaseAll();
}

}  // namespace trelm::render
