// The row blend: the figures of the background blend, the relation of the plain and packed
// arithmetic, every instruction-set variant against the packed arithmetic, and the choice of the
// variant.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "render/background_fill.h"
#include "render/row_blend.h"
#include "tests/render/guarded_buffer.h"
#include "tests/render/kernel_variants.h"

namespace {

using trelm::rendertest::BlendVariant;
using trelm::rendertest::GuardedBuffer;

// Of six equally likely outcomes, one gives 0, one 0x7FFF, one any 16-bit value, and the other
// three a value within 15 bits.
std::uint16_t RandomChannel(std::mt19937& random) {
  // Mostly the 15-bit scale the pipeline keeps, often extremes and values above it, which the
  // engine may produce and on which the variants must agree too.
  switch (random() % 6) {
    case 0:
      return 0;
    case 1:
      return 0x7FFF;
    case 2:
      return static_cast<std::uint16_t>(random());
    default:
      return static_cast<std::uint16_t>(random() & 0x7FFF);
  }
}

// The braces fix the order of the four draws, so a given seed yields the same pixels everywhere.
// The channels are drawn independently, so a colour may exceed its alpha.
template <typename Pixel>
void FillRandom(Pixel* pixels, int count, std::mt19937& random) {
  for (int i = 0; i < count; ++i) {
    pixels[i] = {RandomChannel(random), RandomChannel(random), RandomChannel(random),
                 RandomChannel(random)};
  }
}

// Compares all channels byte for byte. The early exit for 0 keeps memcmp away from the null
// pointer an empty vector may return.
bool SamePixels(const IntermediatePixel* a, const IntermediatePixel* b, int count) {
  return count == 0 || std::memcmp(a, b, sizeof(IntermediatePixel) * count) == 0;
}

TEST(RowBlend, WhiteBackgroundOverEmptyPixel) {
  struct Case {
    const char* name;
    BlendRowFunction blend;
    std::uint16_t colour;
  };
  // The packed figure is one lower because that arithmetic clears the lowest bit of the increment:
  // 32511 becomes 32510.
  std::vector<Case> cases = {{"Plain", BlendRowUnderPlain, 32511},
                             {"Packed_C", BlendRowUnderPacked_C, 32510}};
  const std::vector<BlendVariant> variants = trelm::rendertest::PackedBlendVariants();
  // The cases keep only pointers into these names, so `variants` must outlive the loop below.
  for (const BlendVariant& v : variants) cases.push_back({v.name.c_str(), v.function, 32510});
  const SourcePixel white = BackgroundPixel(0x00FFFFFF);
  EXPECT_EQ(white.c0, 0x7F80);
  EXPECT_EQ(white.alpha, 0x7F80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Four pixels are a whole number of steps for the bare kernels too, which take 2 or 4 pixels
    // at a time.
    IntermediatePixel d[4] = {};
    const SourcePixel s[4] = {white, white, white, white};
    c.blend(d, s, 4);
    for (const IntermediatePixel& p : d) {
      EXPECT_EQ(p.c0, c.colour);
      EXPECT_EQ(p.c1, c.colour);
      EXPECT_EQ(p.c2, c.colour);
      EXPECT_EQ(p.alpha, 32639);
    }
  }
}

TEST(RowBlend, BackgroundPixelFromColour) {
  struct Case {
    std::uint32_t colour;
    SourcePixel pixel;
  };
  // A colour byte is multiplied by 128 and the lowest byte goes to c0. The top byte counts
  // inversely: 0x80 gives alpha (255 - 128) * 128 = 127 * 128, 0xFF gives 0 and 0x00 gives 0x7F80.
  // The colour is not scaled by that alpha.
  const Case cases[] = {
      {0x00FFFFFF, {0x7F80, 0x7F80, 0x7F80, 0x7F80}},
      {0xFF000000, {0, 0, 0, 0}},
      {0x80010203, {3 * 128, 2 * 128, 1 * 128, 127 * 128}},
      {0x00000000, {0, 0, 0, 0x7F80}},
  };
  for (const Case& c : cases) {
    const SourcePixel p = BackgroundPixel(c.colour);
    EXPECT_EQ(p.c0, c.pixel.c0) << std::hex << c.colour;
    EXPECT_EQ(p.c1, c.pixel.c1) << std::hex << c.colour;
    EXPECT_EQ(p.c2, c.pixel.c2) << std::hex << c.colour;
    EXPECT_EQ(p.alpha, c.pixel.alpha) << std::hex << c.colour;
  }
}

// Over valid premultiplied pixels the packed increment is the plain one with its lowest bit
// cleared; alpha is identical; an opaque destination and a transparent source change nothing.
TEST(RowBlend, PackedArithmeticFollowsPlainOnValidPixels) {
  std::mt19937 random(7);
  constexpr int kCount = 4096;
  std::vector<IntermediatePixel> plain(kCount);
  std::vector<SourcePixel> source(kCount);
  for (int i = 0; i < kCount; ++i) {
    // Every fifth destination is opaque and, below, every seventh source is transparent, so the
    // unchanged case at the end of the loop is sure to be met.
    const auto a = static_cast<std::uint16_t>(i % 5 == 0 ? 0x7FFF : random() % 0x8000);
    // The modulus a + 1 keeps each colour at or below its alpha, which makes the destination a
    // valid premultiplied pixel.
    auto below = [&] { return static_cast<std::uint16_t>(a ? random() % (a + 1u) : 0); };
    plain[i] = {below(), below(), below(), a};
    source[i] = {static_cast<std::uint16_t>(random() & 0x7FFF),
                 static_cast<std::uint16_t>(random() & 0x7FFF),
                 static_cast<std::uint16_t>(random() & 0x7FFF),
                 static_cast<std::uint16_t>(i % 7 == 0 ? 0 : random() & 0x7FFF)};
  }
  // Both blends work in place, so the second input and the reference must be copied before either
  // runs.
  std::vector<IntermediatePixel> packed = plain;
  const std::vector<IntermediatePixel> before = plain;
  BlendRowUnderPlain(plain.data(), source.data(), kCount);
  BlendRowUnderPacked_C(packed.data(), source.data(), kCount);
  for (int i = 0; i < kCount; ++i) {
    SCOPED_TRACE(testing::Message() << "pixel " << i);
    const std::uint16_t pl[] = {plain[i].c0, plain[i].c1, plain[i].c2};
    const std::uint16_t pk[] = {packed[i].c0, packed[i].c1, packed[i].c2};
    const std::uint16_t b[] = {before[i].c0, before[i].c1, before[i].c2};
    for (int k = 0; k < 3; ++k) {
      ASSERT_LE(pl[k], 0x7FFF);
      // If plain raises a channel from 100 to 107, the increment 7 becomes 6 and packed must give
      // 106.
      ASSERT_EQ(pk[k], b[k] + ((pl[k] - b[k]) & ~1));
    }
    ASSERT_EQ(plain[i].alpha, packed[i].alpha);
    ASSERT_LE(plain[i].alpha, 0x7FFF);
    if (before[i].alpha == 0x7FFF || source[i].alpha == 0) {
      ASSERT_TRUE(SamePixels(&plain[i], &before[i], 1));
      ASSERT_TRUE(SamePixels(&packed[i], &before[i], 1));
    }
  }
}

// Every variant gives the bytes of the packed arithmetic, for every count from 0 to 67, with
// both rows ending at a guard page and the destination's neighbours untouched.
TEST(RowBlend, VariantsMatchPackedArithmetic) {
  const std::vector<BlendVariant> variants = trelm::rendertest::PackedBlendVariants();
  if (variants.empty()) GTEST_SKIP() << "no packed instruction set on this processor";
  std::string names;
  for (const BlendVariant& v : variants) names += " " + v.name;
  std::cout << "[          ] packed variants:" << names << "\n";
  // One generator runs through all variants, so adding or removing a variant changes the data the
  // later ones get.
  std::mt19937 random(1234);
  for (const BlendVariant& v : variants) {
    for (int count = 0; count <= 67; ++count) {
      // A bare kernel takes whole steps only: with step 4 it runs for 0, 4, up to 64. The Any
      // wrappers have step 0 and run for all 68 counts.
      if (v.step && count % v.step) continue;
      SCOPED_TRACE(testing::Message() << v.name << " count " << count);
      for (int round = 0; round < 8; ++round) {
        // The buffers are made anew for each count because their size decides where the row
        // starts; only then does its end touch the guard page.
        GuardedBuffer destination(sizeof(IntermediatePixel) * count);
        GuardedBuffer source(sizeof(SourcePixel) * count);
        FillRandom(destination.as<IntermediatePixel>(), count, random);
        FillRandom(source.as<SourcePixel>(), count, random);
        // The expected row must be copied before the variant runs, since the variant overwrites
        // its destination.
        std::vector<IntermediatePixel> expected(destination.as<IntermediatePixel>(),
                                                destination.as<IntermediatePixel>() + count);
        BlendRowUnderPacked_C(expected.data(), source.as<SourcePixel>(), count);
        v.function(destination.as<IntermediatePixel>(), source.as<SourcePixel>(), count);
        ASSERT_TRUE(SamePixels(destination.as<IntermediatePixel>(), expected.data(), count));
      }
    }
  }
}

// A row blended in the middle of a larger one leaves the pixels on both sides alone, also when
// the row starts at an odd pixel (unaligned for the vector registers).
TEST(RowBlend, VariantsWriteOnlyTheirRow) {
  std::mt19937 random(99);
  std::vector<BlendVariant> variants = trelm::rendertest::PackedBlendVariants();
  // Plain arithmetic has no place in the packed comparison above, but it must keep to its row as
  // well. Its step 0 lets it pass the filter below.
  variants.push_back({"Plain", BlendRowUnderPlain, 0, 0});
  for (const BlendVariant& v : variants) {
    // Bare kernels are left out because the counts include 1, 5 and 17, which are not whole steps.
    if (v.step) continue;
    for (int offset : {0, 1, 3}) {
      for (int count : {0, 1, 5, 17, 64}) {
        SCOPED_TRACE(testing::Message() << v.name << " offset " << offset << " count " << count);
        // The 16 spare pixels are split around the row: offset 3 with count 17 blends pixels 3 to
        // 19 and leaves 3 before and 13 after to compare.
        std::vector<IntermediatePixel> row(count + 16);
        std::vector<SourcePixel> source(count + 16);
        FillRandom(row.data(), count + 16, random);
        FillRandom(source.data(), count + 16, random);
        const std::vector<IntermediatePixel> before = row;
        v.function(row.data() + offset, source.data() + offset, count);
        EXPECT_TRUE(SamePixels(row.data(), before.data(), offset));
        EXPECT_TRUE(
            SamePixels(row.data() + offset + count, before.data() + offset + count, 16 - offset));
      }
    }
  }
}

TEST(RowBlend, SelectRowBlendFollowsProcessorFeatures) {
  for (const auto& [name, mask] : trelm::rendertest::FeatureMasks()) {
    SCOPED_TRACE(name);
    // The mask must be in force before SelectRowBlend runs. At the end of each pass the destructor
    // lifts it and selects again, so no mask reaches the next pass or a later test.
    trelm::rendertest::ScopedCpuMask scoped(mask);
    SelectRowBlend();
    const BlendRowFunction published = BlendRowUnder.load();
    if (name == "none") {
      EXPECT_EQ(published, BlendRowUnderPlain);
    }
#if defined(HAS_BLENDROWUNDERPACKED_MMX)
    if (name == "MMX") {
      // The Any wrapper is expected here, not the bare kernel, because callers pass rows of any
      // width.
      EXPECT_EQ(published, BlendRowUnderPacked_Any_MMX);
    }
#endif
#if defined(HAS_BLENDROWUNDERPACKED_SSE2)
    if (name == "SSE2") {
      EXPECT_EQ(published, BlendRowUnderPacked_Any_SSE2);
    }
#endif
#if defined(HAS_BLENDROWUNDERPACKED_AVX2)
    if (name == "AVX2") {
      EXPECT_EQ(published, BlendRowUnderPacked_Any_AVX2);
    }
#endif
#if !defined(__i386__)
    // Outside 32-bit x86, MMX alone must not be chosen and the plain blend is published.
    if (name == "MMX") {
      EXPECT_EQ(published, BlendRowUnderPlain);
    }
#endif
  }
}

// The resolver publishes the chosen variant on its first call and still does that call's blend.
TEST(RowBlend, ResolverSelectsAndBlends) {
  // Putting the resolver in first matters: an earlier test may have published the chosen variant
  // already, and the check after the call would then prove nothing.
  const BlendRowFunction previous = BlendRowUnder.exchange(ResolveRowBlend);
  IntermediatePixel d[3] = {};
  const SourcePixel white = BackgroundPixel(0x00FFFFFF);
  const SourcePixel s[3] = {white, white, white};
  ResolveRowBlend(d, s, 3);
  EXPECT_EQ(BlendRowUnder.load(), ChooseRowBlend());
  IntermediatePixel expected[3] = {};
  ChooseRowBlend()(expected, s, 3);
  EXPECT_TRUE(SamePixels(d, expected, 3));
  // Two rows left at zero would also compare equal, so this figure shows that the blend really
  // took place.
  EXPECT_EQ(d[2].alpha, 32639);
  // The checks above are EXPECT, which do not leave the test, so the previous function is put back
  // even after a failure.
  BlendRowUnder.store(previous);
}

TEST(RowBlend, TransparentBackgroundChangesNothing) {
  std::mt19937 random(5);
  // The top byte 0xFF makes the alpha 0 whatever the colour bytes are, so black, white and a mixed
  // colour must all leave the random pixels as they were.
  for (std::uint32_t colour : {0xFF000000u, 0xFFFFFFFFu, 0xFF123456u}) {
    std::vector<IntermediatePixel> buffer(6 * 5);
    FillRandom(buffer.data(), static_cast<int>(buffer.size()), random);
    const std::vector<IntermediatePixel> before = buffer;
    EXPECT_EQ(FillBackground(RECT{0, 0, 6, 5}, colour,
                             static_cast<BYTE*>(static_cast<void*>(buffer.data()))),
              S_OK);
    EXPECT_TRUE(SamePixels(buffer.data(), before.data(), static_cast<int>(buffer.size())))
        << std::hex << colour;
  }
}

// The buffer holds a single pixel, so the size has to be refused before any write. A negative
// width must give the same error, and the pixel's first and last channels must keep their values.
TEST(RowBlend, BackgroundRowThatCannotExistFailsBeforeBlending) {
  IntermediatePixel pixel = {1, 2, 3, 4};
  BYTE* buffer = static_cast<BYTE*>(static_cast<void*>(&pixel));
  // A row of 2^29 pixels is 2^32 bytes: its size does not fit in 32 bits.
  EXPECT_EQ(FillBackground(RECT{0, 0, 0x20000000, 1}, 0, buffer), E_OUTOFMEMORY);
  EXPECT_EQ(FillBackground(RECT{0, 0, -1, 1}, 0, buffer), E_OUTOFMEMORY);
  EXPECT_EQ(pixel.c0, 1);
  EXPECT_EQ(pixel.alpha, 4);
}

}  // namespace
