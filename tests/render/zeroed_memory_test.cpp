// The intermediate buffer's allocation: every size gives writable zero bytes, on both sides of the
// size from which blocks are mapped rather than taken from the heap.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/zeroed_memory.h"

namespace {

TEST(ZeroedMemory, BlocksAreZeroAndWritable) {
  const std::size_t sizes[] = {
      0, 1, 4096, (1u << 20) - 8, 1u << 20, (1u << 20) + 1, 5u << 20, (6u << 20) + 4096 + 3};
  for (int round = 0; round < 2; ++round) {  // a second round reuses freed memory
    for (std::size_t size : sizes) {
      SCOPED_TRACE(testing::Message() << "size " << size << " round " << round);
      auto* block = static_cast<unsigned char*>(trelm::memory::AllocateZeroed(size));
      ASSERT_NE(block, nullptr);
      for (std::size_t i = 0; i < size; ++i) {
        if (block[i] != 0) FAIL() << "byte " << i << " is " << int(block[i]);
      }
      std::memset(block, 0x5A, size);
      if (size) {
        EXPECT_EQ(block[size - 1], 0x5A);
      }
      trelm::memory::FreeZeroed(block, size);
    }
  }
}

}  // namespace
