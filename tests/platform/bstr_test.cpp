// BSTR allocation: natively our implementation, in the Windows run the platform's. The layout
// checks hold on both, so the platform confirms the layout ours reproduces.
#include "platform/bstr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using trelm::Bstr;

std::uint32_t PrefixOf(BSTR b) {
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(b) - sizeof bytes, sizeof bytes);
  return bytes;
}

TEST(BstrTest, LayoutIsByteCountThenCharactersThenNul) {
  struct Case {
    const OLECHAR* text;
    UINT length;  // what SysAllocStringLen is given
  };
  static const OLECHAR withNul[] = {'a', 0, 'b', 0x20AC};
  const Case cases[] = {{OLESTR("region"), 6}, {OLESTR(""), 0}, {withNul, 4}, {OLESTR("abc"), 2}};
  for (const Case& c : cases) {
    Bstr b(SysAllocStringLen(c.text, c.length));
    ASSERT_TRUE(b) << "length " << c.length;
    EXPECT_EQ(SysStringLen(b.get()), c.length);
    EXPECT_EQ(SysStringByteLen(b.get()), c.length * 2);
    EXPECT_EQ(PrefixOf(b.get()), c.length * 2);
    EXPECT_EQ(std::memcmp(b.get(), c.text, c.length * sizeof(OLECHAR)), 0);
    EXPECT_EQ(b.get()[c.length], OLECHAR{0});
  }
}

TEST(BstrTest, AllocStringTakesTheTextUpToItsNul) {
  Bstr b(SysAllocString(OLESTR("ab\0cd")));
  ASSERT_TRUE(b);
  EXPECT_EQ(SysStringLen(b.get()), 2u);
  EXPECT_EQ(PrefixOf(b.get()), 4u);
  Bstr empty(SysAllocString(OLESTR("")));
  ASSERT_TRUE(empty);  // an empty BSTR is not a NULL one
  EXPECT_EQ(SysStringLen(empty.get()), 0u);
  EXPECT_EQ(empty.get()[0], OLECHAR{0});
}

TEST(BstrTest, NullCountsAsEmpty) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(BstrTest, NullTextWithALengthAllocatesThatLength) {
  Bstr b(SysAllocStringLen(nullptr, 5));
  ASSERT_TRUE(b);
  EXPECT_EQ(SysStringLen(b.get()), 5u);
  EXPECT_EQ(b.get()[5], OLECHAR{0});
#if !defined(_WIN32)
  // The platform leaves the characters undefined; ours are zero.
  for (UINT i = 0; i < 5; ++i) EXPECT_EQ(b.get()[i], OLECHAR{0}) << i;
#endif
  for (UINT i = 0; i < 5; ++i) b.get()[i] = 'x';  // the whole length is ours to write
}

#if !defined(_WIN32)
TEST(BstrTest, LengthsBeyondTheByteCountGiveNull) {
  // The 32-bit prefix cannot describe more than 0x7FFFFFFF characters; no allocation is tried.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
}
#endif

TEST(BstrTest, HolderFreesAndHandsOver) {
  Bstr a(SysAllocString(OLESTR("one")));
  BSTR raw = a.get();
  Bstr b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_EQ(b.get(), raw);
  a = std::move(b);
  EXPECT_EQ(a.get(), raw);
  EXPECT_EQ(a.length(), 3u);
  BSTR released = a.release();
  EXPECT_EQ(released, raw);
  EXPECT_FALSE(a);
  SysFreeString(released);
}

}  // namespace
