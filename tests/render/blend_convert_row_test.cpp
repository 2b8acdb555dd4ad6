// The fused blend, conversion and clearing: every variant against the definition (the packed
// blend of one background pixel, then the conversion) for rows of every kind of pixel, runs of
// transparent black among them, every tail length, rows ending at a guard page; the source is
// all zero afterwards and nothing past the row is touched.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "render/blend_convert_row.h"
#include "render/cpu_id.h"
#include "tests/render/guarded_buffer.h"
#include "tests/render/pixel_runs.h"

namespace {

using trelm::rendertest::GuardedBuffer;

struct Variant {
  std::string name;
  BlendConvertRowFunction function;
  int feature;
  int step;  // pixels per step of a bare kernel, 0 for an Any wrapper
};

std::vector<Variant> FusedVariants() {
  std::vector<Variant> all;
#if defined(HAS_BLENDCONVERTROW_SSE2)
  all.push_back({"SSE2", BlendConvertRow_SSE2, trelm::render::kCpuHasSSE2, 4});
  all.push_back({"Any_SSE2", BlendConvertRow_Any_SSE2, trelm::render::kCpuHasSSE2, 0});
#endif
#if defined(HAS_BLENDCONVERTROW_AVX2)
  all.push_back({"AVX2", BlendConvertRow_AVX2, trelm::render::kCpuHasAVX2, 8});
  all.push_back({"Any_AVX2", BlendConvertRow_Any_AVX2, trelm::render::kCpuHasAVX2, 0});
#endif
  std::vector<Variant> runnable;
  for (const Variant& v : all) {
    if (trelm::render::InitCpuFlags() & v.feature) runnable.push_back(v);
  }
  return runnable;
}

// A row in which runs of transparent black (long enough to fill a kernel's step) alternate with
// pixels of every kind: valid premultiplied, opaque, and arbitrary channel values.
std::vector<IntermediatePixel> Row(std::mt19937& random, std::size_t count) {
  std::vector<IntermediatePixel> row(count, IntermediatePixel{0, 0, 0, 0});
  std::size_t i = 0;
  while (i < count) {
    const std::size_t run = random() % 20;
    if (random() % 3 == 0) {
      i += run;
      continue;
    }
    for (std::size_t k = 0; k < run && i < count; ++k, ++i) {
      const auto a = static_cast<std::uint16_t>(random() & 0x7FFF);
      auto below = [&] { return static_cast<std::uint16_t>(random() % (a + 1u)); };
      switch (random() % 4) {
        case 0:
          row[i] = {below(), below(), below(), a};
          break;
        case 1:
          row[i] = {below(), below(), below(), 0x7FFF};
          break;
        case 2:
          row[i] = {0, 0, 0, static_cast<std::uint16_t>(random() % 3)};
          break;
        default:
          row[i] = {static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
                    static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random())};
          break;
      }
    }
  }
  return row;
}

std::vector<SourcePixel> Backgrounds(std::mt19937& random) {
  // Backgrounds of the pipeline (none, opaque white, dark and half transparent) and arbitrary
  // source pixels.
  std::vector<SourcePixel> backgrounds = {{0, 0, 0, 0},
                                          {0x7F80, 0x7F80, 0x7F80, 0x7F80},
                                          {0x0580, 0x0D00, 0x1800, 0x7F80},
                                          {0x4000, 0x2000, 0x1000, 0x4000}};
  for (int i = 0; i < 8; ++i) {
    backgrounds.push_back(
        {static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random()),
         static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random())});
  }
  return backgrounds;
}

bool Same(const OutputPixel& a, const OutputPixel& b) {
  return a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2 && a.alpha == b.alpha;
}

// The variant's output and cleared source on `row` against the definition's, with the row ending
// where the guard page begins, source and output both.
::testing::AssertionResult GivesTheDefinitionsBytes(const Variant& v,
                                                    const std::vector<IntermediatePixel>& row,
                                                    SourcePixel background) {
  const auto count = static_cast<std::int32_t>(row.size());
  std::vector<IntermediatePixel> expectedSource = row;
  std::vector<OutputPixel> expected(row.size());
  IntermediatePixel zero{0, 0, 0, 0};
  OutputPixel clear;
  BlendConvertRow_C(&zero, &clear, 1, background, OutputPixel{});
  BlendConvertRow_C(expectedSource.data(), expected.data(), count, background, clear);

  GuardedBuffer source(row.size() * sizeof(IntermediatePixel));
  GuardedBuffer output(row.size() * sizeof(OutputPixel));
  if (count > 0) std::memcpy(source.data(), row.data(), source.size());
  std::memset(output.data(), 0xA5, output.size());
  v.function(source.as<IntermediatePixel>(), output.as<OutputPixel>(), count, background, clear);
  for (std::int32_t i = 0; i < count; ++i) {
    if (!Same(output.as<OutputPixel>()[i], expected[i])) {
      return ::testing::AssertionFailure() << "pixel " << i;
    }
  }
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (source.data()[i] != 0) return ::testing::AssertionFailure() << "source byte " << i;
  }
  return ::testing::AssertionSuccess();
}

TEST(BlendConvertRow, EveryVariantGivesTheDefinitionsBytes) {
  const std::vector<Variant> variants = FusedVariants();
  if (variants.empty()) GTEST_SKIP() << "no fused variant on this processor";
  std::mt19937 random(31);
  const std::vector<SourcePixel> backgrounds = Backgrounds(random);
  for (const Variant& v : variants) {
    for (const SourcePixel& background : backgrounds) {
      for (std::int32_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 100, 1001}) {
        if (v.step && count % v.step) continue;
        SCOPED_TRACE(testing::Message()
                     << v.name << " count " << count << " background (" << background.c0 << ", "
                     << background.c1 << ", " << background.c2 << ", " << background.alpha << ")");
        const std::vector<IntermediatePixel> row = Row(random, static_cast<std::size_t>(count));
        ASSERT_TRUE(GivesTheDefinitionsBytes(v, row, background));
      }
    }
  }
}

// Rows of runs: repeated pixels, opaque stretches and pixels of every kind, so that a kernel's
// steps fall on flat stretches, opaque ones and mixtures of both with anything else.
TEST(BlendConvertRow, EveryVariantGivesTheDefinitionsBytesOnRuns) {
  const std::vector<Variant> variants = FusedVariants();
  if (variants.empty()) GTEST_SKIP() << "no fused variant on this processor";
  std::mt19937 random(77);
  const std::vector<SourcePixel> backgrounds = Backgrounds(random);
  for (const Variant& v : variants) {
    for (const SourcePixel& background : backgrounds) {
      // Random runs, then a flat stretch broken by one other pixel at each place of a step.
      for (int round = 0; round < 40; ++round) {
        const std::int32_t count =
            round >= 8
                ? 48
                : static_cast<std::int32_t>(v.step ? 8 * (1 + random() % 40) : random() % 321);
        SCOPED_TRACE(testing::Message() << v.name << " count " << count << " round " << round);
        const std::vector<IntermediatePixel> row =
            round >= 8 ? trelm::rendertest::InterruptedRun({0x1000, 0x2000, 0x3000, 0x4000},
                                                           {0x0100, 0x0200, 0x0300, 0x7FFF},
                                                           static_cast<std::size_t>(round - 8), 48)
                       : trelm::rendertest::PixelRuns(random, static_cast<std::size_t>(count));
        ASSERT_TRUE(GivesTheDefinitionsBytes(v, row, background));
      }
    }
  }
}

}  // namespace
