// The read-ahead layer gives the same bytes, positions and failures as the stream beneath, and
// keeps what a failed load reports: where the reader stands, where a read came up short, and the
// stream's own failure.
#include "region/buffered_stream.h"

#include <gtest/gtest.h>

#include "tests/support/memory_stream.h"

namespace {

using trelm::region::BufferedStream;
using trelm::testsupport::MemoryStream;

std::vector<std::uint8_t> Counting(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return b;
}

// One operation: read `count` bytes, or skip `count` bytes.
struct Op {
  bool skip;
  std::uint32_t count;
};

// Runs the same operations on a plain and a buffered stream (capacity 16) over the same bytes and
// compares every result, delivered count and byte.
void Compare(const std::vector<std::uint8_t>& bytes, const std::vector<Op>& ops) {
  MemoryStream plain(bytes);
  MemoryStream inner(bytes);
  BufferedStream buffered(&inner, 16);
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(i);
    const Op& op = ops[i];
    if (op.skip) {
      EXPECT_EQ(buffered.Skip(op.count), plain.Skip(op.count));
      EXPECT_EQ(buffered.Position(), plain.position());
      continue;
    }
    std::vector<std::uint8_t> a(op.count, 0xEE), b(op.count, 0xDD);
    std::uint32_t gotA = 0, gotB = 0;
    const HRESULT hrA = plain.Read(a.data(), op.count, &gotA);
    const HRESULT hrB = buffered.Read(b.data(), op.count, &gotB);
    EXPECT_EQ(hrB, hrA);
    EXPECT_EQ(gotB, gotA);
    a.resize(gotA);
    b.resize(gotB);
    EXPECT_EQ(b, a);
    EXPECT_EQ(buffered.Position(), plain.position());
  }
}

TEST(BufferedStream, SameBytesAsTheStream) {
  const auto bytes = Counting(100);
  Compare(bytes, {{false, 8},
                  {false, 4},
                  {false, 10},
                  {true, 3},
                  {false, 40},
                  {true, 20},
                  {false, 4},
                  {false, 30},
                  {false, 8},
                  {true, 5},
                  {false, 1}});
  Compare(bytes,
          {{true, 15}, {false, 2}, {true, 17}, {false, 16}, {false, 16}, {true, 1000}, {false, 8}});
  Compare(Counting(16), {{false, 16}, {false, 1}, {true, 0}, {false, 0}});
  Compare({}, {{false, 8}, {true, 4}, {false, 1}});
}

TEST(BufferedStream, FailureReachesTheReadThatNeedsTheBytes) {
  // The stream fails on its second read: the buffered layer's first fill succeeded, so the first
  // 16 bytes are served and the failure comes with the read beyond them.
  MemoryStream inner(Counting(64));
  inner.FailReadAt(2, STG_E_READFAULT);
  BufferedStream buffered(&inner, 16);
  std::uint8_t out[16];
  std::uint32_t got = 0;
  EXPECT_EQ(buffered.Read(out, 12, &got), S_OK);
  EXPECT_EQ(got, 12u);
  EXPECT_EQ(buffered.InnerFailure(), S_OK);
  EXPECT_EQ(buffered.Read(out, 8, &got), STG_E_READFAULT);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(buffered.InnerFailure(), STG_E_READFAULT);
  EXPECT_EQ(buffered.ShortReadAt(), 12u);  // where the failed read began
  EXPECT_EQ(buffered.Position(), 16u);
  // A failing move is reported with the stream's code.
  MemoryStream moving(Counting(64));
  moving.FailSkipAt(1, STG_E_INVALIDFUNCTION);
  BufferedStream skipping(&moving, 16);
  EXPECT_EQ(skipping.Read(out, 4, &got), S_OK);
  EXPECT_EQ(skipping.Skip(8), S_OK);  // inside the buffer: no move of the stream
  EXPECT_EQ(skipping.Skip(20), STG_E_INVALIDFUNCTION);
}

TEST(BufferedStream, ShortReadIsPlacedAtItsStart) {
  MemoryStream inner(Counting(40));
  BufferedStream buffered(&inner, 16);
  std::uint8_t out[32];
  std::uint32_t got = 0;
  EXPECT_EQ(buffered.ShortReadAt(), 0u);  // no short read yet: the position
  ASSERT_EQ(buffered.Read(out, 20, &got), S_OK);
  ASSERT_EQ(buffered.Skip(10), S_OK);
  EXPECT_EQ(buffered.ShortReadAt(), 30u);
  // 10 bytes are left; a read of 12 delivers them and is placed where it began.
  ASSERT_EQ(buffered.Read(out, 12, &got), S_OK);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(buffered.ShortReadAt(), 30u);
  EXPECT_EQ(buffered.Position(), 40u);
  // A skip past the end moves the position, as a seek does; a read from there is placed at the
  // end of the stream, where the record it wanted was cut.
  ASSERT_EQ(buffered.Skip(5), S_OK);
  EXPECT_EQ(buffered.Position(), 45u);
  ASSERT_EQ(buffered.Read(out, 4, &got), S_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(buffered.ShortReadAt(), 40u);
  EXPECT_EQ(buffered.InnerFailure(), S_OK);
}

}  // namespace
