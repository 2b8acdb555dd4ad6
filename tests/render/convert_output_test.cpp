// The conversion into the output format: figures, clamping, row order, and every fast variant
// against the plain division for every (channel, alpha) pair.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "render/convert_output.h"
#include "tests/render/guarded_buffer.h"
#include "tests/render/kernel_variants.h"
#include "tests/render/pixel_runs.h"

namespace {

using trelm::rendertest::ConvertVariant;
using trelm::rendertest::GuardedBuffer;

std::vector<ConvertVariant> AllConversions() {
  std::vector<ConvertVariant> all = {{"C", ConvertRowToOutput_C, 0, 0}};
  for (const ConvertVariant& v : trelm::rendertest::FastConvertVariants()) all.push_back(v);
  return all;
}

TEST(ConvertToOutput, Figures) {
  struct Case {
    IntermediatePixel in;
    OutputPixel out;
  };
  const Case cases[] = {
      {{0x2000, 0x1000, 0x0000, 0x4000}, {128, 64, 0, 128}},
      {{0x7FFF, 0, 0, 0}, {255, 0, 0, 0}},  // alpha 0: c >> 7, the colour is kept
      {{0x0080, 0x3F80, 0x0000, 0}, {1, 127, 0, 0}},
      {{32511, 32511, 32511, 32639}, {254, 254, 254, 254}},
      {{32510, 32510, 32510, 32639}, {254, 254, 254, 254}},
      {{0, 0, 0, 0x7FFF}, {0, 0, 0, 255}},
      {{1, 2, 3, 1}, {255, 255, 255, 0}},  // channels at or above alpha clamp to 255
      {{0x7FFF, 0x7FFF, 0x7FFE, 0x7FFF}, {255, 255, 255, 255}},
      {{0x7FFE, 0, 0, 0x7FFF}, {255, 0, 0, 255}},  // 0x7FFE * 256 / 0x7FFF = 255.99
      {{0xFFFF, 0x8000, 0, 0}, {255, 255, 0, 0}},  // c >> 7 above 255 clamps
      {{0x8000, 0, 0, 0xFFFF}, {128, 0, 0, 255}},  // alpha above the scale clamps
      {{100, 99, 1, 100}, {255, 253, 2, 0}},
  };
  for (const ConvertVariant& v : AllConversions()) {
    std::vector<IntermediatePixel> in;
    for (const Case& c : cases) in.push_back(c.in);
    // Bare kernels take whole steps: pad with transparent black.
    while (v.step && in.size() % v.step) in.push_back({0, 0, 0, 0});
    std::vector<OutputPixel> out(in.size(), OutputPixel{0xAA, 0xAA, 0xAA, 0xAA});
    v.function(in.data(), out.data(), static_cast<std::int32_t>(in.size()));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      SCOPED_TRACE(testing::Message() << v.name << " case " << i << " in (" << c.in.c0 << ", "
                                      << c.in.c1 << ", " << c.in.c2 << ", " << c.in.alpha << ")");
      EXPECT_EQ(out[i].c0, c.out.c0);
      EXPECT_EQ(out[i].c1, c.out.c1);
      EXPECT_EQ(out[i].c2, c.out.c2);
      EXPECT_EQ(out[i].alpha, c.out.alpha);
    }
  }
}

// Intermediate row r lands in output row height - 1 - r; exactly width x height x 4 bytes are
// written.
TEST(ConvertToOutput, RowsBottomUp) {
  constexpr int kWidth = 5, kHeight = 4;
  std::vector<IntermediatePixel> in(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      in[y * kWidth + x] = {static_cast<std::uint16_t>(y * 128),
                            static_cast<std::uint16_t>(x * 128), 0, 0};
    }
  }
  std::vector<std::uint8_t> out(kWidth * kHeight * 4 + 16, 0xAA);
  ASSERT_EQ(
      ConvertToOutput(RECT{0, 0, kWidth, kHeight},
                      static_cast<const BYTE*>(static_cast<const void*>(in.data())), out.data()),
      S_OK);
  for (int row = 0; row < kHeight; ++row) {
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = &out[(row * kWidth + x) * 4];
      EXPECT_EQ(p[0], kHeight - 1 - row) << "output row " << row << " x " << x;
      EXPECT_EQ(p[1], x) << "output row " << row << " x " << x;
    }
  }
  for (std::size_t i = kWidth * kHeight * 4; i < out.size(); ++i) EXPECT_EQ(out[i], 0xAA) << i;
}

TEST(ConvertToOutput, NullBuffers) {
  BYTE byte[8] = {};
  EXPECT_EQ(ConvertToOutput(RECT{0, 0, 1, 1}, nullptr, byte), E_POINTER);
  EXPECT_EQ(ConvertToOutput(RECT{0, 0, 1, 1}, byte, nullptr), E_POINTER);
}

// Rows ending at a guard page, for every count from 0 to 67, against the definition.
TEST(ConvertToOutput, VariantsMatchDefinitionOnGuardedRows) {
  std::mt19937 random(42);
  for (const ConvertVariant& v : trelm::rendertest::FastConvertVariants()) {
    for (int count = 0; count <= 67; ++count) {
      if (v.step && count % v.step) continue;
      SCOPED_TRACE(testing::Message() << v.name << " count " << count);
      GuardedBuffer in(sizeof(IntermediatePixel) * count);
      GuardedBuffer out(sizeof(OutputPixel) * count);
      for (int i = 0; i < count; ++i) {
        const auto a = static_cast<std::uint16_t>(random() % 3 == 0 ? random() : random() & 0x7FFF);
        in.as<IntermediatePixel>()[i] = {static_cast<std::uint16_t>(random() % (a + 1u)),
                                         static_cast<std::uint16_t>(random()),
                                         static_cast<std::uint16_t>(random() & 0x7FFF), a};
      }
      std::vector<OutputPixel> expected(count);
      ConvertRowToOutput_C(in.as<IntermediatePixel>(), expected.data(), count);
      std::memset(out.data(), 0x5A, out.size());
      v.function(in.as<IntermediatePixel>(), out.as<OutputPixel>(), count);
      ASSERT_TRUE(count == 0 || std::memcmp(out.data(), expected.data(), out.size()) == 0);
    }
  }
}

// Rows of runs (repeated pixels, opaque stretches, pixels of every kind), ending at a guard page.
TEST(ConvertToOutput, VariantsMatchDefinitionOnRuns) {
  std::mt19937 random(43);
  for (const ConvertVariant& v : trelm::rendertest::FastConvertVariants()) {
    // Random runs, then a flat stretch broken by one other pixel at each place of a step.
    for (int round = 0; round < 232; ++round) {
      const int count =
          round >= 200 ? 48 : static_cast<int>(v.step ? 8 * (random() % 40) : random() % 321);
      SCOPED_TRACE(testing::Message() << v.name << " count " << count << " round " << round);
      const std::vector<IntermediatePixel> row =
          round >= 200 ? trelm::rendertest::InterruptedRun(
                             {0x1000, 0x2000, 0x3000, 0x4000}, {0x0100, 0x0200, 0x0300, 0x7FFF},
                             static_cast<std::size_t>(round - 200), 48)
                       : trelm::rendertest::PixelRuns(random, static_cast<std::size_t>(count));
      GuardedBuffer in(sizeof(IntermediatePixel) * count);
      GuardedBuffer out(sizeof(OutputPixel) * count);
      if (count > 0) std::memcpy(in.data(), row.data(), in.size());
      std::vector<OutputPixel> expected(count);
      ConvertRowToOutput_C(row.data(), expected.data(), count);
      v.function(in.as<IntermediatePixel>(), out.as<OutputPixel>(), count);
      ASSERT_TRUE(count == 0 || std::memcmp(out.data(), expected.data(), out.size()) == 0);
    }
  }
}

// The expected byte of c over a: c * 256 / a (or c >> 7 when a is 0), 255 from 256 on. Built for
// one alpha by stepping the quotient, without a division per value.
void ExpectedColourBytes(std::uint32_t a, std::vector<std::uint8_t>& bytes) {
  bytes.assign(65536, 255);
  if (a == 0) {
    for (std::uint32_t c = 0; c < 65536; ++c)
      bytes[c] = static_cast<std::uint8_t>(std::min(c >> 7, 255u));
    return;
  }
  // c < a gives a quotient below 256; from c = a on the byte is 255.
  const std::uint32_t stepQuotient = 256 / a;
  const std::uint32_t stepRemainder = 256 % a;
  std::uint32_t quotient = 0;
  std::uint32_t remainder = 0;
  for (std::uint32_t c = 0; c < a && c < 65536; ++c) {
    bytes[c] = static_cast<std::uint8_t>(quotient);
    quotient += stepQuotient;
    remainder += stepRemainder;
    if (remainder >= a) {
      remainder -= a;
      ++quotient;
    }
  }
}

// Every (channel, alpha) pair: the row for alpha a carries the channel values 0 to 65535 spread
// over c0, c1 and c2 of consecutive pixels.
TEST(ConvertToOutput, FastVariantsExhaustive) {
  const std::vector<ConvertVariant> variants = trelm::rendertest::FastConvertVariants();
  if (variants.empty()) GTEST_SKIP() << "no fast conversion on this processor";
  constexpr int kPixels = (65536 + 2) / 3;
  std::vector<IntermediatePixel> in(kPixels);
  for (int i = 0; i < kPixels; ++i) {
    in[i] = {static_cast<std::uint16_t>(3 * i), static_cast<std::uint16_t>(3 * i + 1),
             static_cast<std::uint16_t>(3 * i + 2), 0};
  }
  std::vector<OutputPixel> out(kPixels);
  std::vector<OutputPixel> want(kPixels);
  std::vector<std::uint8_t> colour;
  for (std::uint32_t a = 0; a < 65536; ++a) {
    ExpectedColourBytes(a, colour);
    const std::uint8_t alphaByte = static_cast<std::uint8_t>(std::min(a >> 7, 255u));
    for (int i = 0; i < kPixels; ++i) {
      in[i].alpha = static_cast<std::uint16_t>(a);
      const std::uint32_t c = 3u * i;
      want[i] = {colour[c & 0xFFFF], colour[(c + 1) & 0xFFFF], colour[(c + 2) & 0xFFFF], alphaByte};
    }
    for (const ConvertVariant& v : variants) {
      if (v.step) continue;  // the Any wrappers run the bare kernels on the bulk
      v.function(in.data(), out.data(), kPixels);
      if (std::memcmp(out.data(), want.data(), sizeof(OutputPixel) * kPixels) == 0) continue;
      for (int i = 0; i < kPixels; ++i) {
        const OutputPixel& p = out[i];
        const OutputPixel& w = want[i];
        if (std::memcmp(&p, &w, sizeof p) != 0) {
          FAIL() << v.name << " alpha " << a << " channels " << 3 * i << ".." << 3 * i + 2
                 << ": got (" << int(p.c0) << ", " << int(p.c1) << ", " << int(p.c2) << ", "
                 << int(p.alpha) << ") want (" << int(w.c0) << ", " << int(w.c1) << ", "
                 << int(w.c2) << ", " << int(w.alpha) << ")";
        }
      }
    }
  }
}

// The definition itself against the stepped quotients, on a spread of alphas.
TEST(ConvertToOutput, DefinitionMatchesSteppedQuotients) {
  std::vector<std::uint8_t> colour;
  std::vector<IntermediatePixel> in(65536);
  std::vector<OutputPixel> out(65536);
  for (std::uint32_t a : {0u, 1u, 2u, 3u, 127u, 128u, 129u, 255u, 256u, 257u, 4095u, 0x4000u,
                          0x7F80u, 0x7FFEu, 0x7FFFu, 0x8000u, 0xFFFEu, 0xFFFFu}) {
    for (std::uint32_t c = 0; c < 65536; ++c) {
      in[c] = {static_cast<std::uint16_t>(c), 0, 0, static_cast<std::uint16_t>(a)};
    }
    ConvertRowToOutput_C(in.data(), out.data(), 65536);
    ExpectedColourBytes(a, colour);
    for (std::uint32_t c = 0; c < 65536; ++c) {
      ASSERT_EQ(out[c].c0, colour[c]) << "c " << c << " a " << a;
    }
  }
}

}  // namespace
