// The region's pool and the allocator that carries it: blocks are reused by size class, a
// recycled pool carves its kept chunks again, trimming keeps the blocks in use valid, and strings
// copied out of pooled memory live on the heap. Run under ASan, a block used after its chunk was
// freed, or a chunk never freed, fails these tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "platform/wide_string.h"
#include "region/document_memory.h"

namespace {

using trelm::WideString;
using trelm::region::DocumentMemory;

bool Aligned(const void* p, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

TEST(DocumentMemory, BlocksAreDistinctAlignedAndReusedBySizeClass) {
  DocumentMemory memory;
  std::set<void*> seen;
  std::vector<std::pair<void*, std::size_t>> blocks;
  // Sizes across every small class and beyond, in an order that spans several chunks.
  for (int round = 0; round < 8; ++round) {
    for (std::size_t size : {1u, 15u, 16u, 17u, 48u, 100u, 511u, 512u, 513u, 4000u}) {
      void* p = memory.allocate(size, alignof(std::max_align_t));
      ASSERT_TRUE(seen.insert(p).second);
      EXPECT_TRUE(Aligned(p, alignof(std::max_align_t)));
      std::memset(p, 0xA5, size);  // every byte is usable
      blocks.emplace_back(p, size);
    }
  }
  // A block given back serves the next request of its class, not one of another class.
  auto [p48, size48] = blocks[4];
  memory.deallocate(p48, size48, alignof(std::max_align_t));
  void* other = memory.allocate(100, alignof(std::max_align_t));
  EXPECT_NE(other, p48);
  EXPECT_EQ(memory.allocate(40, alignof(std::max_align_t)), p48);  // 33 to 48 bytes: one class
  // Over-aligned requests come from the heap with their alignment.
  void* wide = memory.allocate(64, 256);
  EXPECT_TRUE(Aligned(wide, 256));
  memory.deallocate(wide, 64, 256);
  memory.deallocate(other, 100, alignof(std::max_align_t));
  for (auto [p, size] : blocks) {
    if (p != p48 && size > 512) memory.deallocate(p, size, alignof(std::max_align_t));
  }
}

TEST(DocumentMemory, RecycledChunksAreCarvedAgainAndTrimKeepsWhatIsInUse) {
  DocumentMemory memory;
  std::vector<void*> first;
  // Some 5 MiB: chunks of every size up to the huge-page-sized ones.
  for (int i = 0; i < 80000; ++i) first.push_back(memory.allocate(64, 8));
  memory.Recycle();
  // The first chunk is carved again from its start.
  void* again = memory.allocate(64, 8);
  EXPECT_EQ(again, first.front());
  std::vector<void*> second{again};
  for (int i = 0; i < 10; ++i) second.push_back(memory.allocate(64, 8));
  memory.Trim();  // frees the chunks the eleven blocks do not reach
  for (void* p : second) std::memset(p, 0x5A, 64);
  // Carving goes on in new chunks after the trim.
  for (int i = 0; i < 80000; ++i) std::memset(memory.allocate(64, 8), 0x3C, 64);
  memory.Release();
  memory.Release();  // nothing left to free
}

TEST(DocumentMemory, TrimOfAnUntouchedRecycledPoolFreesEverything) {
  DocumentMemory memory;
  for (int i = 0; i < 1000; ++i) std::memset(memory.allocate(200, 8), 1, 200);
  memory.Recycle();
  memory.Trim();
  // Usable afterwards, from a first chunk of its own.
  std::memset(memory.allocate(512, 8), 0, 512);
}

TEST(ResourceAllocator, StringsKeepTheirMemoryAndCopiesGoToTheHeap) {
  DocumentMemory memory;
  const std::u16string text(100, u'x');
  WideString pooled(text.begin(), text.end(), &memory);
  EXPECT_EQ(pooled.get_allocator().resource(), &memory);

  // A copy lives on the heap; a move keeps the memory it takes over.
  const WideString copy = pooled;
  EXPECT_EQ(copy.get_allocator().resource(), nullptr);
  WideString moved = std::move(pooled);
  EXPECT_EQ(moved.get_allocator().resource(), &memory);

  // Assignment between strings of unlike memory copies the characters and keeps the target's.
  WideString onHeap(OLESTR("short"));
  onHeap = moved;
  EXPECT_EQ(onHeap.get_allocator().resource(), nullptr);
  EXPECT_EQ(onHeap, copy);
  WideString target(&memory);
  target = WideString(200, u'y');
  EXPECT_EQ(target.get_allocator().resource(), &memory);
  EXPECT_EQ(target.size(), 200u);

  // Strings of one memory swap.
  moved.swap(target);
  EXPECT_EQ(moved.size(), 200u);
  EXPECT_EQ(target, copy);
}

TEST(ResourceAllocator, ArraysOfPooledElementsHandThemOver) {
  DocumentMemory memory;
  trelm::region::DocumentArray<WideString> strings(&memory);
  for (int i = 0; i < 100; ++i) {
    WideString s(40, static_cast<OLECHAR>(u'a' + i % 26), &memory);
    strings.push_back(std::move(s));
  }
  for (const WideString& s : strings) EXPECT_EQ(s.get_allocator().resource(), &memory);
  // A copied array and its elements are the heap's.
  const auto copy = strings;
  EXPECT_EQ(copy.get_allocator().resource(), nullptr);
  EXPECT_EQ(copy[7], strings[7]);
}

}  // namespace
