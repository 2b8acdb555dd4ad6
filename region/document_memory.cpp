/*
 * Carves small blocks from a chain of chunks and keeps freed ones on one list per size class;
 * other requests go to operator new and are not tracked, so each must be deallocated by itself.
 * Recycle forgets the small blocks but keeps the chunks for Carve to refill, and Trim then frees
 * the chunks not reached since. No small block may be in use across Recycle.
 */
#include "region/document_memory.h"

#include <new>

#include "platform/page_hints.h"

namespace trelm::region {

namespace {

bool IsHugeChunk(std::size_t size) {
  return size >= memory::kHugePageSize;
}

void* AllocateChunk(std::size_t size) {
  if (!IsHugeChunk(size)) return ::operator new(size);
  void* chunk = ::operator new(size, std::align_val_t(memory::kHugePageSize));
  memory::AdviseHugePages(chunk, size);
  return chunk;
}

// The size must be the one allocated with, as it selects the matching form of delete.
void FreeChunk(void* chunk, std::size_t size) {
  if (IsHugeChunk(size)) {
    ::operator delete(chunk, std::align_val_t(memory::kHugePageSize));
  } else {
    ::operator delete(chunk);
  }
}

}  // namespace

void* DocumentMemory::Carve(std::size_t size) {
  // At the start and after Recycle both pointers are null, so the first block enters the loop.
  while (static_cast<std::size_t>(m_limit - m_cursor) < size) {
    // The rest of the current chunk is left unused; the next one, kept or new, holds the block.
    Chunk* next = m_current != nullptr ? m_current->next : m_first;
    if (next == nullptr) {
      // If this throws, the chain and cursor are still consistent.
      void* memory = AllocateChunk(m_nextChunk);
      next = new (memory) Chunk{nullptr, m_nextChunk};
      (m_current != nullptr ? m_current->next : m_first) = next;
      if (m_nextChunk < kLargestChunk) m_nextChunk *= 2;
    }
    m_current = next;
    m_cursor = reinterpret_cast<std::byte*>(next) + kChunkHeader;
    m_limit = reinterpret_cast<std::byte*>(next) + next->size;
  }
  void* block = m_cursor;
  m_cursor += size;
  return block;
}

void* DocumentMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  if (!IsSmall(bytes, alignment)) {
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes);
    return ::operator new(bytes, std::align_val_t(alignment));
  }
  // Sizes are rounded up to the class, so a freed block fits any request of its class: class 2
  // holds three granules.
  const std::size_t sizeClass = ClassOf(bytes);
  if (FreeBlock* block = m_free[sizeClass]) {
    m_free[sizeClass] = block->next;
    return block;
  }
  return Carve((sizeClass + 1) * kGranule);
}

void DocumentMemory::do_deallocate(void* p, std::size_t bytes, std::size_t alignment) {
  if (!IsSmall(bytes, alignment)) {
    if (alignment <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
      ::operator delete(p);
    } else {
      ::operator delete(p, std::align_val_t(alignment));
    }
    return;
  }
  const std::size_t sizeClass = ClassOf(bytes);
  // The link is stored in the freed block itself, and the last block freed is reused first.
  m_free[sizeClass] = new (p) FreeBlock{m_free[sizeClass]};
}

void DocumentMemory::FreeChunksFrom(Chunk* chunk) noexcept {
  while (chunk != nullptr) {
    Chunk* next = chunk->next;
    FreeChunk(chunk, chunk->size);
    chunk = next;
  }
}

void DocumentMemory::Recycle() noexcept {
  // Without this, a block could be handed out twice, from its list and by carving.
  for (FreeBlock*& list : m_free) list = nullptr;
  m_current = nullptr;
  m_cursor = m_limit = nullptr;
}

void DocumentMemory::Trim() noexcept {
  // Nothing was carved since Recycle, so the whole chain goes and growth restarts at kFirstChunk.
  if (m_current == nullptr) {
    FreeChunksFrom(m_first);
    m_first = nullptr;
    m_nextChunk = kFirstChunk;
  } else {
    FreeChunksFrom(m_current->next);
    m_current->next = nullptr;
  }
}

void DocumentMemory::Release() noexcept {
  // Must come first: it clears m_current, which makes Trim free every chunk.
  Recycle();
  Trim();
}

}  // namespace trelm::region
