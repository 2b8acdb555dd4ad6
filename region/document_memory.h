// The memory of a loaded region. A region file of many objects holds many small strings and
// arrays (a text box of two pages holds some twenty), all made while loading and all released
// together by the next load. The region record draws them from a pool of its own, released whole
// when the record is emptied, instead of one heap allocation and release for each.
//
// The document's classes take an Allocator at construction and keep it: what the readers make
// for a region is constructed with the region's allocator, so moving it into the region's arrays
// hands the memory over. Copies allocate from the heap (the allocator is not passed on by
// copying), which keeps a copy taken out of a region valid after the region is emptied.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <vector>

#include "platform/resource_allocator.h"

class CRgnRegion;

namespace trelm::region {

using Allocator = ResourceAllocator<std::byte>;

// The arrays of a region's contents.
template <typename T>
using DocumentArray = std::vector<T, ResourceAllocator<T>>;

// Small blocks in size classes of 16 bytes, carved from chunks that grow from 1 KiB to 2 MiB;
// a returned block is kept for the next request of its class. Larger blocks come from the heap
// one by one. Chunks of 2 MiB are aligned to it and asked to be backed by huge pages: a document
// of many objects then spans a few hundred translation entries instead of tens of thousands,
// which keeps its load and release close to linear in its size. Not synchronised: the region record
// is used by one thread at a time. Allocation failure is std::bad_alloc, with the pool unchanged.
//
// Recycle and Trim let one load reuse the chunks of the document before it: a new document is
// then carved from memory that is already mapped, instead of the heap handing back and mapping
// anew the pages of every document in turn.
class DocumentMemory final : public std::pmr::memory_resource {
 public:
  DocumentMemory() = default;
  DocumentMemory(const DocumentMemory&) = delete;
  DocumentMemory& operator=(const DocumentMemory&) = delete;
  ~DocumentMemory() override { Release(); }

  // The three below are only for when no small block drawn from the pool is in use any more.
  // Frees every chunk.
  void Release() noexcept;
  // Forgets every block but keeps the chunks, to be carved again from the first.
  void Recycle() noexcept;
  // Frees the chunks after the one being carved: those the blocks in use do not reach.
  void Trim() noexcept;

 private:
  static constexpr std::size_t kGranule = 16;
  static constexpr std::size_t kLargestSmall = 512;
  static constexpr std::size_t kFirstChunk = 1024;
  static constexpr std::size_t kLargestChunk = 2 * 1024 * 1024;

  struct FreeBlock {
    FreeBlock* next;
  };
  struct Chunk {
    Chunk* next;
    std::size_t size;  // bytes, this header included
  };
  // The chunk's header stands in front of its blocks, in granules of its own.
  static constexpr std::size_t kChunkHeader = (sizeof(Chunk) + kGranule - 1) / kGranule * kGranule;
  static_assert(kChunkHeader + kLargestSmall <= kFirstChunk, "every chunk holds any small block");

  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  static bool IsSmall(std::size_t bytes, std::size_t alignment) {
    return bytes <= kLargestSmall && alignment <= alignof(std::max_align_t);
  }
  static std::size_t ClassOf(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / kGranule; }
  void* Carve(std::size_t size);
  void FreeChunksFrom(Chunk* chunk) noexcept;

  FreeBlock* m_free[kLargestSmall / kGranule] = {};
  Chunk* m_first = nullptr;       // the chunks, in the order they are carved
  Chunk* m_current = nullptr;     // the chunk being carved; null before the first
  std::byte* m_cursor = nullptr;  // the unused rest of the current chunk
  std::byte* m_limit = nullptr;
  std::size_t m_nextChunk = kFirstChunk;
};

// The allocator for the contents of `region`: its pool, or the heap when there is no region.
Allocator AllocatorFor(const CRgnRegion* region);

}  // namespace trelm::region
