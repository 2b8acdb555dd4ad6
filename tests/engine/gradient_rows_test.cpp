// The rows that linear gradients copy from, kept between fills.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/paint/gradient_rows.h"

namespace trelm::engine {
namespace {

GradientRowsKey Key(std::int32_t i) {
  GradientRowsKey key;
  key.ramp = 100 + static_cast<std::uint64_t>(i);
  key.a = 0.001;
  key.left = 40;
  key.width = 800;
  return key;
}

// A frame of twenty plates, each with a gradient of its own, drawn again: every plate finds the
// rows it made in the frame before, and a stretch of another width gets rows of its own width.
TEST(GradientRows, KeepTheRowsOfEveryGradientOfAFrameOfTwentyPlates) {
  constexpr std::int32_t kPlates = 20;
  GradientRows rows;
  for (std::int32_t i = 0; i < kPlates; ++i) {
    GradientRows::Set& set = rows.Rows(Key(i));
    ASSERT_EQ(0u, set.made);
    ASSERT_EQ(8u * 800u, set.pixels.size());
    set.made = 0xFF;
    set.pixels[0].c0 = static_cast<std::uint16_t>(i);
  }
  for (std::int32_t i = 0; i < kPlates; ++i) {
    SCOPED_TRACE(i);
    const GradientRows::Set& set = rows.Rows(Key(i));
    EXPECT_EQ(0xFFu, set.made) << "made again";
    EXPECT_EQ(i, set.pixels[0].c0);
  }
  GradientRowsKey wider = Key(0);
  wider.width = 1600;
  const GradientRows::Set& other = rows.Rows(wider);
  EXPECT_EQ(0u, other.made);
  EXPECT_EQ(8u * 1600u, other.pixels.size());
}

// However wide the gradients, the rows kept stay within their bytes (one set may pass them), the
// latest ones kept first, also when sets first given to narrow stretches are given to wide ones.
TEST(GradientRows, KeepTheirRowsWithinTheirBytes) {
  constexpr std::size_t kWidest = 8 * GradientRows::kMaxWidth * sizeof(IntermediatePixel);
  GradientRows rows;
  auto wide = [](std::int32_t i) {
    GradientRowsKey key = Key(i);
    key.width = GradientRows::kMaxWidth;
    return key;
  };
  for (std::int32_t i = 0; i < 32; ++i) rows.Rows(Key(1000 + i)).made = 0xFF;
  for (std::int32_t round = 0; round < 2; ++round) {
    for (std::int32_t i = 0; i < 64; ++i) {
      SCOPED_TRACE(i);
      GradientRows::Set& set = rows.Rows(wide(i));
      EXPECT_EQ(8u * GradientRows::kMaxWidth, set.pixels.size());
      set.made = 0xFF;
      EXPECT_LE(rows.HeldBytes(), GradientRows::kKeptBytes + kWidest);
    }
  }
  EXPECT_EQ(0xFFu, rows.Rows(wide(63)).made) << "the latest rows were given up";
  EXPECT_EQ(0xFFu, rows.Rows(wide(62)).made);
  // Narrow stretches again: sets once wide give their bytes back.
  for (std::int32_t i = 0; i < 32; ++i) rows.Rows(Key(i)).made = 0xFF;
  EXPECT_LE(rows.HeldBytes(), 32u * 2u * 8u * 800u * sizeof(IntermediatePixel) + 2 * kWidest);
}

}  // namespace
}  // namespace trelm::engine
