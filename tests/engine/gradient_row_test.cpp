// The gradient row kernels: the linear _C kernel against the colour rule written out pixel by
// pixel, every instruction-set variant against the _C kernels byte for byte (every spread, odd
// counts, rows ending at a guard page, positions far beyond the ends, radial rows with the focus
// at the circle's edge), and the choice of the variant.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/paint/gradient_ramp.h"
#include "engine/paint/gradient_row.h"
#include "engine/raster/composite_row.h"
#include "tests/engine/engine_kernels.h"
#include "tests/render/guarded_buffer.h"

namespace trelm::enginetest {
namespace {

using engine::Gradient;
using engine::GradientKernels;
using engine::GradientRamp;
using engine::GradientSpread;
using engine::kRampEnd;
using engine::RadialRow;
using rendertest::GuardedBuffer;

constexpr GradientSpread kSpreads[] = {GradientSpread::Pad, GradientSpread::Repeat,
                                       GradientSpread::Reflect};

// Stops with a stretch of one colour (flat, not dithered), a hard edge, translucent and clear
// colours, so that every case of the lookup and the dither is met.
Gradient Stops() {
  Gradient g;
  g.stopCount = 5;
  g.stops[0] = {0.1, 0xFF102030};
  g.stops[1] = {0.3, 0xFF102030};
  g.stops[2] = {0.5, 0x80F0E0D0};
  g.stops[3] = {0.5, 0xFFFFFFFF};
  g.stops[4] = {0.9, 0x000E1A33};
  return g;
}

bool SamePixels(const IntermediatePixel* a, const IntermediatePixel* b, std::int32_t count) {
  return count == 0 || std::memcmp(a, b, sizeof(IntermediatePixel) * count) == 0;
}

void RandomDither(std::mt19937& random, std::uint16_t* dither) {
  for (int i = 0; i < 8; ++i) dither[i] = static_cast<std::uint16_t>(2 * (random() % 64) + 1);
}

// Positions near the ends, far beyond them and anywhere, with steps small and large, forwards
// and backwards.
std::int32_t RandomPosition(std::mt19937& random) {
  switch (random() % 4) {
    case 0:
      return static_cast<std::int32_t>(random() % 4096) - 2048;
    case 1:
      return kRampEnd - 2048 + static_cast<std::int32_t>(random() % 4096);
    case 2:
      return static_cast<std::int32_t>(random());
    default:
      return static_cast<std::int32_t>(random() % (3u * kRampEnd)) - kRampEnd;
  }
}

std::int32_t RandomStep(std::mt19937& random) {
  const std::int32_t magnitude = static_cast<std::int32_t>(random() >> (8 + random() % 20));
  return random() % 2 ? magnitude : -magnitude;
}

// The geometry of a radial row as the painter sets it up: a box `width` pixels wide, the
// centre, the focus (moved to 99.9 % of the radius when it lies beyond), the row's place.
RadialRow RandomRadial(std::mt19937& random, bool focusAtEdge) {
  std::uniform_real_distribution<double> unit(-0.5, 1.5);
  const double width = 1 + static_cast<double>(random() % 3000);
  const double r = focusAtEdge ? 0.5 : 0.01 + 2 * std::abs(unit(random));
  double ex = unit(random) - 0.5;
  double ey = unit(random) - 0.5;
  const double e = std::hypot(ex, ey);
  if (focusAtEdge || e > 0.999 * r) {
    ex *= 0.999 * r / e;
    ey *= 0.999 * r / e;
  }
  const double dy = unit(random) * 2;
  const double q = ex * ex + ey * ey - r * r;
  RadialRow row;
  row.du = static_cast<float>(1 / width);
  row.u0 = static_cast<float>(unit(random) * 2 - 1);
  row.ex = static_cast<float>(ex);
  row.v = static_cast<float>(dy * ey);
  row.w = static_cast<float>(dy * dy);
  row.q = static_cast<float>(q);
  row.inverse = static_cast<float>(1 / q);
  return row;
}

// The linear _C kernel is the colour rule of gradient_row.h, pixel by pixel: the spread, the
// nearest ramp entry, the dither unless the entry is flat or the position beyond a padded end.
TEST(GradientRow, LinearKernelFollowsTheColourRule) {
  GradientRamp ramp;
  ramp.Build(Stops());
  std::mt19937 random(5);
  for (const GradientSpread spread : kSpreads) {
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE(::testing::Message()
                   << "spread " << static_cast<int>(spread) << " round " << round);
      constexpr std::int32_t kCount = 300;
      const std::int32_t position = RandomPosition(random);
      const std::int32_t step = RandomStep(random);
      std::uint16_t dither[8];
      RandomDither(random, dither);
      std::vector<IntermediatePixel> row(kCount);
      engine::kGradientKernels_C.linear[static_cast<int>(spread)](row.data(), kCount, position,
                                                                  step, dither, ramp.table());
      for (std::int32_t i = 0; i < kCount; ++i) {
        const std::int64_t p = static_cast<std::int32_t>(static_cast<std::uint32_t>(position) +
                                                         static_cast<std::uint32_t>(i) *
                                                             static_cast<std::uint32_t>(step));
        std::int64_t q = p;
        bool beyond = false;
        if (spread == GradientSpread::Pad) {
          beyond = p <= 0 || p >= kRampEnd;
          q = std::clamp<std::int64_t>(p, 0, kRampEnd);
        } else if (spread == GradientSpread::Repeat) {
          q = ((p % kRampEnd) + kRampEnd) % kRampEnd;
        } else {
          q = ((p % (2 * kRampEnd)) + 2 * kRampEnd) % (2 * kRampEnd);
          if (q > kRampEnd) q = 2 * kRampEnd - q;
        }
        const auto step16 = static_cast<std::int32_t>((q + 32768) / 65536);
        IntermediatePixel expected = ramp.entry(step16);
        if (!beyond && !ramp.flat(step16)) {
          const std::uint32_t d = dither[i & 7];
          const std::uint32_t alpha = std::min<std::uint32_t>(expected.alpha + d, 0x7FFF);
          auto c = [&](std::uint16_t v) {
            return static_cast<std::uint16_t>(std::min<std::uint32_t>(v + d, alpha));
          };
          expected = {c(expected.c0), c(expected.c1), c(expected.c2),
                      static_cast<std::uint16_t>(alpha)};
        }
        ASSERT_TRUE(SamePixels(&row[static_cast<std::size_t>(i)], &expected, 1))
            << "pixel " << i << " position " << p;
      }
    }
  }
}

// Entries looked up once and dithered later take the colours the row kernels give their
// positions: every entry of the table, flat ones and the padded ends among them, under every
// value of the dither.
TEST(GradientRow, DitherKernelGivesTheRowKernelsColours) {
  GradientRamp ramp;
  ramp.Build(Stops());
  const auto& c = engine::kGradientKernels_C;
  constexpr auto kEntries = static_cast<std::size_t>(engine::kRampTableSize);
  for (std::uint16_t d = 1; d < 128; d += 2) {
    SCOPED_TRACE(::testing::Message() << "dither " << d);
    const std::uint16_t dither[8] = {d, d, d, d, d, d, d, d};
    std::vector<IntermediatePixel> entries(ramp.table(), ramp.table() + kEntries);
    std::vector<IntermediatePixel> row(kEntries);
    c.dither(row.data(), entries.data(), static_cast<std::int32_t>(kEntries), dither);
    for (std::size_t k = 0; k < kEntries; ++k) {
      IntermediatePixel expected;
      if (k <= static_cast<std::size_t>(engine::kRampSteps)) {
        // Reflected, k steps from the start is entry k (kRampEnd itself the last step).
        c.linear[static_cast<int>(GradientSpread::Reflect)](
            &expected, 1, static_cast<std::int32_t>(k) << engine::kRampFraction, 0, dither,
            ramp.table());
      } else {
        // Padded, the positions beyond the ends read the last two entries.
        c.linear[static_cast<int>(GradientSpread::Pad)](
            &expected, 1, k == kEntries - 2 ? 0 : kRampEnd, 0, dither, ramp.table());
      }
      ASSERT_TRUE(SamePixels(&row[k], &expected, 1)) << "entry " << k;
    }
    // Dithered and composited at once: the dithered colours composited, at each coverage.
    for (const std::uint16_t coverage :
         {std::uint16_t{1}, std::uint16_t{0x4000}, std::uint16_t{0x7FFE}, std::uint16_t{0x7FFF}}) {
      std::vector<IntermediatePixel> over(kEntries);
      for (std::size_t k = 0; k < kEntries; ++k) {
        const auto a = static_cast<std::uint16_t>((k * 613) & 0x7FFF);
        over[k] = {static_cast<std::uint16_t>(a / 3), static_cast<std::uint16_t>(a / 2), a, a};
      }
      std::vector<IntermediatePixel> expected = over;
      engine::kCompositeKernels_C.sources(expected.data(), row.data(),
                                          static_cast<std::int32_t>(kEntries), coverage);
      c.ditherOver(over.data(), entries.data(), static_cast<std::int32_t>(kEntries), coverage,
                   dither);
      ASSERT_TRUE(SamePixels(over.data(), expected.data(), static_cast<std::int32_t>(kEntries)))
          << "coverage " << coverage;
    }
  }
}

enum class Kernel { Linear, Radial, RadialAtEdge, PatternFill, PatternOver, Dither, DitherOver };

// One kernel of `kernels` over `row`, its inputs from `random` (a copy: two variants run from
// equal states see the same inputs).
void RunKernel(const GradientKernels& kernels, Kernel kernel, GradientSpread spread,
               const GradientRamp& ramp, IntermediatePixel* row, std::int32_t count,
               std::mt19937 random) {
  std::uint16_t dither[8];
  RandomDither(random, dither);
  const int s = static_cast<int>(spread);
  switch (kernel) {
    case Kernel::Linear: {
      const std::int32_t position = RandomPosition(random);
      kernels.linear[s](row, count, position, RandomStep(random), dither, ramp.table());
      break;
    }
    case Kernel::Radial:
    case Kernel::RadialAtEdge: {
      const RadialRow geometry = RandomRadial(random, kernel == Kernel::RadialAtEdge);
      const auto x = static_cast<std::int32_t>(random() % 4000);
      kernels.radial[s](row, x, count, geometry, dither, ramp.table());
      break;
    }
    case Kernel::PatternFill:
    case Kernel::PatternOver: {
      IntermediatePixel pattern[8];
      const std::int32_t position = RandomPosition(random);
      engine::kGradientKernels_C.linear[s](pattern, 8, position, RandomStep(random), dither,
                                           ramp.table());
      (kernel == Kernel::PatternFill ? kernels.patternFill : kernels.patternOver)(row, count,
                                                                                  pattern);
      break;
    }
    case Kernel::Dither:
    case Kernel::DitherOver: {
      std::vector<IntermediatePixel> entries(static_cast<std::size_t>(count));
      for (IntermediatePixel& entry : entries) {
        entry = ramp.table()[random() % static_cast<std::uint32_t>(engine::kRampTableSize)];
      }
      if (kernel == Kernel::Dither) {
        kernels.dither(row, entries.data(), count, dither);
      } else {
        // Full coverage or any other.
        const auto coverage =
            static_cast<std::uint16_t>(random() % 2 ? 0x7FFF : 1 + random() % 0x7FFF);
        kernels.ditherOver(row, entries.data(), count, coverage, dither);
      }
      break;
    }
  }
}

// Every variant gives the bytes of the _C kernels for every count from 0 to 70 and some long
// rows, with the row ending at a guard page, aligned or not for the vector registers.
TEST(GradientRow, VariantsMatchTheCKernels) {
  const auto variants = GradientVariants();
  if (variants.empty()) GTEST_SKIP() << "no instruction-set variant on this processor";
  GradientRamp opaque;
  {
    Gradient g;
    g.stopCount = 3;
    g.stops[0] = {0.2, 0xFF0E1A33};
    g.stops[1] = {0.6, 0xFF1F4E8C};
    g.stops[2] = {1.0, 0xFF6FA8DC};
    opaque.Build(g);
  }
  GradientRamp mixed;
  mixed.Build(Stops());
  std::mt19937 random(4321);
  std::vector<std::int32_t> counts;
  for (std::int32_t count = 0; count <= 70; ++count) counts.push_back(count);
  for (std::int32_t count : {255, 1001, 4096}) counts.push_back(count);
  for (const GradientKernels* variant : variants) {
    for (const Kernel kernel :
         {Kernel::Linear, Kernel::Radial, Kernel::RadialAtEdge, Kernel::PatternFill,
          Kernel::PatternOver, Kernel::Dither, Kernel::DitherOver}) {
      for (const GradientSpread spread : kSpreads) {
        for (const GradientRamp* ramp : {&opaque, &mixed}) {
          for (const std::int32_t count : counts) {
            for (const std::size_t misalign : {std::size_t{0}, std::size_t{2}, std::size_t{6}}) {
              SCOPED_TRACE(::testing::Message()
                           << variant->name << " kernel " << static_cast<int>(kernel) << " spread "
                           << static_cast<int>(spread) << " count " << count << " misaligned by "
                           << misalign);
              GuardedBuffer buffer(sizeof(IntermediatePixel) * count + misalign);
              auto* row = reinterpret_cast<IntermediatePixel*>(buffer.data());
              // A premultiplied background for the pattern composited over it.
              for (std::int32_t i = 0; i < count; ++i) {
                const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
                row[i] = {static_cast<std::uint16_t>(random() % (a + 1u)),
                          static_cast<std::uint16_t>(random() % (a + 1u)),
                          static_cast<std::uint16_t>(random() % (a + 1u)), a};
              }
              std::vector<IntermediatePixel> expected(row, row + count);
              const std::mt19937 inputs = random;
              RunKernel(engine::kGradientKernels_C, kernel, spread, *ramp, expected.data(), count,
                        inputs);
              RunKernel(*variant, kernel, spread, *ramp, row, count, inputs);
              ASSERT_TRUE(SamePixels(row, expected.data(), count));
              random.discard(5);
            }
          }
        }
      }
    }
  }
}

TEST(GradientRow, ChoiceFollowsTheProcessorFeatures) {
  for (const auto& [name, mask] : EngineFeatureMasks()) {
    ScopedEngineKernels scoped(mask);
    EXPECT_STREQ(engine::ActiveGradientKernels().name, name);
  }
}

}  // namespace
}  // namespace trelm::enginetest
