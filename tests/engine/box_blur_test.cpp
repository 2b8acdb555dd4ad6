// The blur kernels: the mean against the floored quotient, every instruction-set variant against
// the _C kernels byte for byte over the whole range of their inputs, and the choice of the
// variant. The whole shadow and glow are held to their bytes in exact_output_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/effect/box_blur.h"
#include "tests/engine/engine_kernels.h"
#include "tests/render/guarded_buffer.h"

namespace trelm::enginetest {
namespace {

using engine::BlurKernels;
using rendertest::GuardedBuffer;

TEST(BoxBlur, MeanIsTheFlooredQuotientOfEveryWindow) {
  for (std::uint32_t window = 3; window <= 129; window += 2) {
    const std::uint32_t reciprocal = engine::BoxReciprocal(window);
    const std::uint32_t largest = window * 0x7FFF;
    for (std::uint32_t multiple = 0; multiple <= 0x7FFF; ++multiple) {
      for (const std::uint32_t sum : {multiple * window, multiple * window + window - 1}) {
        if (sum > largest) continue;
        ASSERT_EQ(engine::BoxMean(sum, reciprocal), sum / window) << sum << " / " << window;
      }
    }
  }
}

enum class Kernel { Prefix, Box, Column, Shadow };

// One kernel over `count` values of random inputs drawn from `random` (taken by value: two runs
// from equal states see equal inputs); the outputs are written to guarded memory and returned
// as bytes.
std::vector<std::uint8_t> RunKernel(const BlurKernels& kernels, Kernel kernel, std::int32_t count,
                                    std::mt19937 random) {
  const auto n = static_cast<std::size_t>(count);
  auto value16 = [&] {
    const std::uint32_t r = random();
    return static_cast<std::uint16_t>(r % 4 == 0 ? 0 : r % 4 == 1 ? 0x7FFF : random());
  };
  const std::int32_t window = 2 * static_cast<std::int32_t>(random() % 65) + 1;
  const std::uint32_t reciprocal = engine::BoxReciprocal(std::max(window, 3));
  std::vector<std::uint8_t> bytes;
  auto keep = [&](const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  };
  switch (kernel) {
    case Kernel::Prefix: {
      GuardedBuffer source(n * sizeof(IntermediatePixel));
      GuardedBuffer prefix(n * sizeof(std::uint32_t));
      auto* pixels = source.as<IntermediatePixel>();
      for (std::size_t i = 0; i < n; ++i) {
        pixels[i] = {value16(), value16(), value16(), value16()};
      }
      kernels.prefixAlpha(pixels, prefix.as<std::uint32_t>(), count, random());
      keep(prefix.data(), prefix.size());
      break;
    }
    case Kernel::Box: {
      GuardedBuffer prefix((n + static_cast<std::size_t>(window)) * sizeof(std::uint32_t));
      GuardedBuffer out(n * sizeof(std::uint16_t));
      auto* p = prefix.as<std::uint32_t>();
      p[0] = random();
      for (std::size_t i = 1; i < n + static_cast<std::size_t>(window); ++i) {
        p[i] = p[i - 1] + value16();
      }
      kernels.box(p, window, out.as<std::uint16_t>(), count, reciprocal);
      keep(out.data(), out.size());
      break;
    }
    case Kernel::Column: {
      GuardedBuffer sums(n * sizeof(std::uint32_t));
      GuardedBuffer add(n * sizeof(std::uint16_t));
      GuardedBuffer drop(n * sizeof(std::uint16_t));
      GuardedBuffer out(n * sizeof(std::uint16_t));
      for (std::size_t i = 0; i < n; ++i) {
        sums.as<std::uint32_t>()[i] = random() % 2 ? random() : random() % (130u * 0x7FFF);
        add.as<std::uint16_t>()[i] = value16();
        drop.as<std::uint16_t>()[i] = value16();
      }
      kernels.columnStep(sums.as<std::uint32_t>(), add.as<std::uint16_t>(),
                         drop.as<std::uint16_t>(), out.as<std::uint16_t>(), count, reciprocal);
      keep(sums.data(), sums.size());
      keep(out.data(), out.size());
      break;
    }
    case Kernel::Shadow: {
      GuardedBuffer row(n * sizeof(IntermediatePixel));
      GuardedBuffer cover(n * sizeof(std::uint16_t));
      // Long stretches without shadow, as around the content, and covers above the scale.
      const bool sparse = random() % 2;
      for (std::size_t i = 0; i < n; ++i) {
        row.as<IntermediatePixel>()[i] = {value16(), value16(), value16(), value16()};
        cover.as<std::uint16_t>()[i] = sparse && random() % 8 ? 0 : value16();
      }
      // Black (the usual shadow, which changes alpha alone) or any colour.
      const std::uint16_t alpha = value16() & 0x7FFF;
      const bool black = random() % 2;
      auto channel = [&] {
        return static_cast<std::uint16_t>(black ? 0 : random() % (alpha + 1u));
      };
      const IntermediatePixel tint{channel(), channel(), channel(), alpha};
      kernels.compositeShadow(row.as<IntermediatePixel>(), cover.as<std::uint16_t>(), count, tint);
      keep(row.data(), row.size());
      break;
    }
  }
  return bytes;
}

// Every variant gives the bytes of the _C kernels for every count from 0 to 80 and some long
// rows, with each buffer ending at a guard page.
TEST(BoxBlur, VariantsMatchTheCKernels) {
  const auto variants = BlurVariants();
  if (variants.empty()) GTEST_SKIP() << "no instruction-set variant on this processor";
  std::mt19937 random(2024);
  std::vector<std::int32_t> counts;
  for (std::int32_t count = 0; count <= 80; ++count) counts.push_back(count);
  for (std::int32_t count : {255, 1920, 3841}) counts.push_back(count);
  for (const BlurKernels* variant : variants) {
    for (const Kernel kernel : {Kernel::Prefix, Kernel::Box, Kernel::Column, Kernel::Shadow}) {
      for (const std::int32_t count : counts) {
        for (int round = 0; round < 3; ++round) {
          SCOPED_TRACE(::testing::Message() << variant->name << " kernel "
                                            << static_cast<int>(kernel) << " count " << count);
          const std::mt19937 inputs = random;
          ASSERT_EQ(RunKernel(*variant, kernel, count, inputs),
                    RunKernel(engine::kBlurKernels_C, kernel, count, inputs));
          random.discard(5);
        }
      }
    }
  }
}

TEST(BoxBlur, ChoiceFollowsTheProcessorFeatures) {
  for (const auto& [name, mask] : EngineFeatureMasks()) {
    ScopedEngineKernels scoped(mask);
    EXPECT_STREQ(engine::ActiveBlurKernels().name, name);
  }
}

}  // namespace
}  // namespace trelm::enginetest
