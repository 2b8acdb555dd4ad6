// The composite kernels: the scale arithmetic against true divisions, the _C kernels against the
// per-pixel definition, every instruction-set variant against the _C kernels byte for byte, and
// the choice of the variant.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/raster/canvas.h"
#include "engine/raster/composite_row.h"
#include "engine/raster/simd_scale.h"
#include "tests/engine/engine_kernels.h"
#include "tests/render/guarded_buffer.h"

namespace trelm::enginetest {
namespace {

using engine::CompositeKernels;
using rendertest::GuardedBuffer;

std::uint16_t RandomChannel(std::mt19937& random) {
  switch (random() % 5) {
    case 0:
      return 0;
    case 1:
      return 0x7FFF;
    default:
      return static_cast<std::uint16_t>(random() & 0x7FFF);
  }
}

// A premultiplied pixel: channels at or below alpha.
IntermediatePixel RandomPixel(std::mt19937& random) {
  const std::uint16_t alpha = RandomChannel(random);
  auto channel = [&] {
    return static_cast<std::uint16_t>(random() % 4 == 0 ? alpha : random() % (alpha + 1u));
  };
  return IntermediatePixel{channel(), channel(), channel(), alpha};
}

void FillRandom(IntermediatePixel* row, std::int32_t count, std::mt19937& random) {
  for (std::int32_t i = 0; i < count; ++i) row[i] = RandomPixel(random);
}

bool SamePixels(const IntermediatePixel* a, const IntermediatePixel* b, std::int32_t count) {
  return count == 0 || std::memcmp(a, b, sizeof(IntermediatePixel) * count) == 0;
}

TEST(CompositeRow, ScaleArithmeticIsTheTruncatedDivision) {
  for (std::uint32_t a = 0; a <= 0x7FFF; a += (a < 64 || a > 0x7FC0) ? 1 : 61) {
    for (std::uint32_t b = 0; b <= 0x7FFF; ++b) {
      ASSERT_EQ(engine::DivScale(a * b), a * b / 0x7FFF) << a << " * " << b;
    }
  }
  for (std::uint32_t c8 = 0; c8 <= 255; ++c8) {
    EXPECT_EQ(engine::FineCoverage(c8), c8 * 0x7FFF / 255) << c8;
  }
}

// The _C kernels are the definition written with divisions, pixel by pixel.
#if defined(HAS_COMPOSITEROW_SSE2)
// The vector forms of the scale for a against every b, eight lanes of b at a time: whether a
// mismatch was found.
__attribute__((target("sse2"))) bool VectorScaleMismatchSse2(std::uint32_t a) {
  alignas(16) std::uint16_t out[2][8];
  for (std::uint32_t b = 0; b <= 0x7FFF; b += 8) {
    const __m128i lanes = _mm_add_epi16(_mm_set1_epi16(static_cast<short>(b)),
                                        _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    _mm_store_si128(reinterpret_cast<__m128i*>(out[0]),
                    engine::simd::MulDivScale(_mm_set1_epi16(static_cast<short>(a)), lanes));
    _mm_store_si128(
        reinterpret_cast<__m128i*>(out[1]),
        engine::simd::MulDivScaleDoubled(_mm_set1_epi16(static_cast<short>(2 * a)), lanes));
    for (std::uint32_t k = 0; k < 8; ++k) {
      const std::uint32_t expected = a * (b + k) / 0x7FFF;
      if (out[0][k] != expected || out[1][k] != expected) return true;
    }
  }
  return false;
}
#endif

#if defined(HAS_COMPOSITEROW_AVX2)
__attribute__((target("avx2"))) bool VectorScaleMismatchAvx2(std::uint32_t a) {
  alignas(32) std::uint16_t out[2][16];
  for (std::uint32_t b = 0; b <= 0x7FFF; b += 16) {
    const __m256i lanes =
        _mm256_add_epi16(_mm256_set1_epi16(static_cast<short>(b)),
                         _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out[0]),
                       engine::simd::MulDivScale(_mm256_set1_epi16(static_cast<short>(a)), lanes));
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(out[1]),
        engine::simd::MulDivScaleDoubled(_mm256_set1_epi16(static_cast<short>(2 * a)), lanes));
    for (std::uint32_t k = 0; k < 16; ++k) {
      const std::uint32_t expected = a * (b + k) / 0x7FFF;
      if (out[0][k] != expected || out[1][k] != expected) return true;
    }
  }
  return false;
}
#endif

// The kernels' vector scale (both forms) is the truncated division: every b against every a near
// the ends of the range and every 13th between.
TEST(CompositeRow, VectorScaleIsTheTruncatedDivision) {
  const int features = render::InitCpuFlags();
  for (std::uint32_t a = 0; a <= 0x7FFF; a += (a < 256 || a > 0x7F00) ? 1 : 13) {
#if defined(HAS_COMPOSITEROW_SSE2)
    if (features & render::kCpuHasSSE2) {
      ASSERT_FALSE(VectorScaleMismatchSse2(a)) << "SSE2 " << a;
    }
#endif
#if defined(HAS_COMPOSITEROW_AVX2)
    if (features & render::kCpuHasAVX2) {
      ASSERT_FALSE(VectorScaleMismatchAvx2(a)) << "AVX2 " << a;
    }
#endif
  }
  static_cast<void>(features);
}

TEST(CompositeRow, CKernelsAreOverWithTheScaledPaint) {
  auto over = [](IntermediatePixel d, IntermediatePixel s) {
    const std::uint32_t keep = 0x7FFF - s.alpha;
    auto channel = [keep](std::uint32_t dk, std::uint32_t sk) {
      return static_cast<std::uint16_t>(sk + dk * keep / 0x7FFF);
    };
    return IntermediatePixel{channel(d.c0, s.c0), channel(d.c1, s.c1), channel(d.c2, s.c2),
                             channel(d.alpha, s.alpha)};
  };
  auto scaled = [](IntermediatePixel p, std::uint32_t c) {
    auto channel = [c](std::uint32_t pk) { return static_cast<std::uint16_t>(pk * c / 0x7FFF); };
    return IntermediatePixel{channel(p.c0), channel(p.c1), channel(p.c2), channel(p.alpha)};
  };
  std::mt19937 random(7);
  constexpr std::int32_t kCount = 257;
  for (int round = 0; round < 20; ++round) {
    std::vector<IntermediatePixel> row(kCount);
    FillRandom(row.data(), kCount, random);
    const IntermediatePixel paint = RandomPixel(random);
    std::vector<std::uint16_t> fine(kCount);
    std::vector<std::uint8_t> bytes(kCount);
    for (std::int32_t i = 0; i < kCount; ++i) {
      fine[i] = static_cast<std::uint16_t>(random() % 3 ? random() & 0x7FFF : random());
      bytes[i] = static_cast<std::uint8_t>(random());
    }
    std::vector<IntermediatePixel> sources(kCount);
    FillRandom(sources.data(), kCount, random);
    const auto runCoverage = static_cast<std::uint16_t>(random() & 0x7FFF);
    std::vector<IntermediatePixel> solid = row, fineRow = row, byteRow = row, filled = row;
    std::vector<IntermediatePixel> sourced = row, sourcedFull = row, sourcedFine = row;
    engine::CompositeRowSolid_C(solid.data(), kCount, paint);
    engine::CompositeRowFine_C(fineRow.data(), fine.data(), kCount, paint);
    engine::CompositeRowByte_C(byteRow.data(), bytes.data(), kCount, paint);
    engine::FillRow_C(filled.data(), kCount, paint);
    engine::CompositeRowSources_C(sourced.data(), sources.data(), kCount, runCoverage);
    engine::CompositeRowSources_C(sourcedFull.data(), sources.data(), kCount, 0x7FFF);
    engine::CompositeRowSourcesFine_C(sourcedFine.data(), sources.data(), fine.data(), kCount);
    for (std::int32_t i = 0; i < kCount; ++i) {
      SCOPED_TRACE(::testing::Message() << "round " << round << " pixel " << i);
      const std::uint32_t c = std::min<std::uint32_t>(fine[i], 0x7FFF);
      const IntermediatePixel expectSolid = over(row[i], paint);
      const IntermediatePixel expectFine = over(row[i], scaled(paint, c));
      const IntermediatePixel expectByte = over(row[i], scaled(paint, bytes[i] * 0x7FFFu / 255));
      ASSERT_TRUE(SamePixels(&solid[i], &expectSolid, 1));
      ASSERT_TRUE(SamePixels(&fineRow[i], &expectFine, 1));
      ASSERT_TRUE(SamePixels(&byteRow[i], &expectByte, 1));
      ASSERT_TRUE(SamePixels(&filled[i], &paint, 1));
      const IntermediatePixel expectSourced = over(row[i], scaled(sources[i], runCoverage));
      const IntermediatePixel expectFull = over(row[i], sources[i]);
      const IntermediatePixel expectSourcedFine = over(row[i], scaled(sources[i], c));
      ASSERT_TRUE(SamePixels(&sourced[i], &expectSourced, 1));
      ASSERT_TRUE(SamePixels(&sourcedFull[i], &expectFull, 1));
      ASSERT_TRUE(SamePixels(&sourcedFine[i], &expectSourcedFine, 1));
    }
  }
}

enum class Kernel { Fill, Solid, Fine, Byte, Sources, SourcesFull, SourcesFine };

// One kernel of `kernels` over `row`, with coverage and paint from `random`, which is left in a
// state that depends only on the count: run twice from equal states, two variants see the same
// inputs. The sources and coverages end at a guard page too, so that a kernel's last lanes read
// nothing past them.
void RunKernel(const CompositeKernels& kernels, Kernel kernel, IntermediatePixel* row,
               std::int32_t count, std::mt19937 random) {
  const IntermediatePixel paint = RandomPixel(random);
  const auto n = static_cast<std::size_t>(count);
  GuardedBuffer sourcesBuffer(sizeof(IntermediatePixel) * n);
  GuardedBuffer fineBuffer(sizeof(std::uint16_t) * n);
  GuardedBuffer bytesBuffer(n);
  auto* sources = sourcesBuffer.as<IntermediatePixel>();
  auto* fine = fineBuffer.as<std::uint16_t>();
  std::uint8_t* bytes = bytesBuffer.data();
  FillRandom(sources, count, random);
  const auto runCoverage = static_cast<std::uint16_t>(random() & 0x7FFF);
  for (std::int32_t i = 0; i < count; ++i) {
    // Runs of full and of zero coverage as at shapes' insides and outsides, values above the
    // scale (counted as full), and anything in between.
    const std::uint32_t r = random();
    fine[i] = static_cast<std::uint16_t>(r % 4 == 0 ? 0x7FFF : r % 4 == 1 ? 0 : random());
    bytes[i] = static_cast<std::uint8_t>(r % 4 == 0 ? 255 : r % 4 == 1 ? 0 : random());
  }
  switch (kernel) {
    case Kernel::Fill:
      kernels.fill(row, count, paint);
      break;
    case Kernel::Solid:
      kernels.solid(row, count, paint);
      break;
    case Kernel::Fine:
      kernels.fine(row, fine, count, paint);
      break;
    case Kernel::Byte:
      kernels.byte(row, bytes, count, paint);
      break;
    case Kernel::Sources:
      kernels.sources(row, sources, count, runCoverage);
      break;
    case Kernel::SourcesFull:
      kernels.sources(row, sources, count, 0x7FFF);
      break;
    case Kernel::SourcesFine:
      kernels.sourcesFine(row, sources, fine, count);
      break;
  }
}

// Every variant gives the bytes of the _C kernels for every count from 0 to 70 and some long
// rows, with the row, the sources and the coverage ending at a guard page, the row aligned or
// not for the vector registers.
TEST(CompositeRow, VariantsMatchTheCKernels) {
  const auto variants = CompositeVariants();
  if (variants.empty()) GTEST_SKIP() << "no instruction-set variant on this processor";
  std::mt19937 random(1234);
  std::vector<std::int32_t> counts;
  for (std::int32_t count = 0; count <= 70; ++count) counts.push_back(count);
  for (std::int32_t count : {255, 1001, 4096}) counts.push_back(count);
  for (const CompositeKernels* variant : variants) {
    for (const Kernel kernel : {Kernel::Fill, Kernel::Solid, Kernel::Fine, Kernel::Byte,
                                Kernel::Sources, Kernel::SourcesFull, Kernel::SourcesFine}) {
      for (const std::int32_t count : counts) {
        for (const std::size_t misalign : {std::size_t{0}, std::size_t{2}, std::size_t{6}}) {
          SCOPED_TRACE(::testing::Message()
                       << variant->name << " kernel " << static_cast<int>(kernel) << " count "
                       << count << " misaligned by " << misalign);
          GuardedBuffer buffer(sizeof(IntermediatePixel) * count + misalign);
          auto* row = reinterpret_cast<IntermediatePixel*>(buffer.data());
          FillRandom(row, count, random);
          std::vector<IntermediatePixel> expected(row, row + count);
          const std::mt19937 inputs = random;
          RunKernel(engine::kCompositeKernels_C, kernel, expected.data(), count, inputs);
          RunKernel(*variant, kernel, row, count, inputs);
          ASSERT_TRUE(SamePixels(row, expected.data(), count));
          random.discard(3);
        }
      }
    }
  }
}

// The two-row source kernel, the _C one and every variant, gives each row the bytes of the
// one-row kernel at full coverage: every count from 0 to 70 and some long rows, both rows ending
// at a guard page, aligned or not, over content and over transparent black.
TEST(CompositeRow, TwoRowSourcesMatchOneRowAtATime) {
  std::vector<const CompositeKernels*> kernels = CompositeVariants();
  kernels.insert(kernels.begin(), &engine::kCompositeKernels_C);
  std::mt19937 random(2468);
  std::vector<std::int32_t> counts;
  for (std::int32_t count = 0; count <= 70; ++count) counts.push_back(count);
  for (std::int32_t count : {255, 1001, 4096}) counts.push_back(count);
  for (const CompositeKernels* variant : kernels) {
    for (const std::int32_t count : counts) {
      for (const std::size_t misalign : {std::size_t{0}, std::size_t{2}, std::size_t{6}}) {
        SCOPED_TRACE(::testing::Message()
                     << variant->name << " count " << count << " misaligned by " << misalign);
        GuardedBuffer firstBuffer(sizeof(IntermediatePixel) * count + misalign);
        GuardedBuffer secondBuffer(sizeof(IntermediatePixel) * count);
        GuardedBuffer sourcesBuffer(sizeof(IntermediatePixel) * count + misalign);
        auto* first = reinterpret_cast<IntermediatePixel*>(firstBuffer.data());
        auto* second = secondBuffer.as<IntermediatePixel>();
        auto* sources = reinterpret_cast<IntermediatePixel*>(sourcesBuffer.data());
        FillRandom(first, count, random);
        for (std::int32_t i = 0; i < count; ++i) {
          second[i] = random() % 3 == 0 ? IntermediatePixel{} : RandomPixel(random);
        }
        FillRandom(sources, count, random);
        std::vector<IntermediatePixel> expectFirst(first, first + count);
        std::vector<IntermediatePixel> expectSecond(second, second + count);
        engine::CompositeRowSources_C(expectFirst.data(), sources, count, 0x7FFF);
        engine::CompositeRowSources_C(expectSecond.data(), sources, count, 0x7FFF);
        variant->sourcesTwo(first, second, sources, count);
        ASSERT_TRUE(SamePixels(first, expectFirst.data(), count));
        ASSERT_TRUE(SamePixels(second, expectSecond.data(), count));
      }
    }
  }
}

// Glyph rows and the cells of a shape's edges: runs of coverage 0, of full coverage and of
// anything between, each run as long as a kernel's step or more or shorter, under opaque and
// translucent paints, every count from 0 to 70 with the row and the coverage ending at a guard
// page.
TEST(CompositeRow, VariantsMatchTheCKernelsOnRuns) {
  const auto variants = CompositeVariants();
  if (variants.empty()) GTEST_SKIP() << "no instruction-set variant on this processor";
  std::mt19937 random(99);
  for (const CompositeKernels* variant : variants) {
    for (std::int32_t count = 0; count <= 70; ++count) {
      for (const bool opaque : {true, false}) {
        SCOPED_TRACE(::testing::Message() << variant->name << " count " << count
                                          << (opaque ? " opaque" : " translucent") << " paint");
        IntermediatePixel paint = RandomPixel(random);
        if (opaque) paint.alpha = 0x7FFF;
        if (!opaque && paint.alpha == 0x7FFF) paint.alpha = 0x4000;
        paint.c0 = std::min(paint.c0, paint.alpha);
        paint.c1 = std::min(paint.c1, paint.alpha);
        paint.c2 = std::min(paint.c2, paint.alpha);
        // The coverages end at a guard page too.
        GuardedBuffer bytesBuffer(static_cast<std::size_t>(count));
        GuardedBuffer coverageBuffer(sizeof(std::uint16_t) * count);
        std::uint8_t* bytes = bytesBuffer.data();
        auto* fine = coverageBuffer.as<std::uint16_t>();
        for (std::int32_t i = 0; i < count;) {
          const std::uint32_t kind = random() % 3;
          const std::int32_t run = static_cast<std::int32_t>(1 + random() % 9);
          for (std::int32_t k = 0; k < run && i < count; ++k, ++i) {
            bytes[i] = static_cast<std::uint8_t>(kind == 0 ? 0 : kind == 1 ? 255 : random());
            fine[i] = static_cast<std::uint16_t>(kind == 0   ? 0
                                                 : kind == 1 ? 0x7FFF
                                                             : random() & 0x7FFF);
          }
        }
        GuardedBuffer byteBuffer(sizeof(IntermediatePixel) * count);
        GuardedBuffer fineBuffer(sizeof(IntermediatePixel) * count);
        auto* byteRow = byteBuffer.as<IntermediatePixel>();
        auto* fineRow = fineBuffer.as<IntermediatePixel>();
        FillRandom(byteRow, count, random);
        if (count > 0) std::memcpy(fineRow, byteRow, fineBuffer.size());
        std::vector<IntermediatePixel> expectedByte(byteRow, byteRow + count);
        std::vector<IntermediatePixel> expectedFine(byteRow, byteRow + count);
        engine::CompositeRowByte_C(expectedByte.data(), bytes, count, paint);
        engine::CompositeRowFine_C(expectedFine.data(), fine, count, paint);
        variant->byte(byteRow, bytes, count, paint);
        variant->fine(fineRow, fine, count, paint);
        ASSERT_TRUE(SamePixels(byteRow, expectedByte.data(), count));
        ASSERT_TRUE(SamePixels(fineRow, expectedFine.data(), count));
      }
    }
  }
}

// Coverage of a glyph's rows: runs of 0, of 255 and of anything between, each as long as a
// kernel's step or more or shorter.
std::vector<std::uint8_t> GlyphCoverage(std::size_t count, std::mt19937& random) {
  std::vector<std::uint8_t> coverage(count);
  for (std::size_t i = 0; i < count;) {
    const std::uint32_t kind = random() % 3;
    const std::size_t run = 1 + random() % 17;
    for (std::size_t k = 0; k < run && i < count; ++k, ++i) {
      coverage[i] = static_cast<std::uint8_t>(kind == 0 ? 0 : kind == 1 ? 255 : random());
    }
  }
  return coverage;
}

// A paint that is opaque or translucent, premultiplied.
IntermediatePixel GlyphPaint(bool opaque, std::mt19937& random) {
  IntermediatePixel paint = RandomPixel(random);
  paint.alpha = opaque ? 0x7FFF : static_cast<std::uint16_t>(1 + random() % 0x7FFE);
  paint.c0 = std::min(paint.c0, paint.alpha);
  paint.c1 = std::min(paint.c1, paint.alpha);
  paint.c2 = std::min(paint.c2, paint.alpha);
  return paint;
}

// The block kernel of every variant gives the bytes of the _C kernel, which is the byte kernel
// row by row: blocks of every width from 0 to 37 and of 1 to 4 rows, inside wider canvas rows and
// coverage images (a clipped glyph) or exactly as wide, over transparent black, over content and
// over both, with the canvas and the coverage both ending at a guard page.
TEST(CompositeRow, BlockVariantsMatchTheCKernel) {
  std::vector<const CompositeKernels*> kernels = CompositeVariants();
  kernels.insert(kernels.begin(), &engine::kCompositeKernels_C);
  std::mt19937 random(4321);
  for (const CompositeKernels* variant : kernels) {
    for (std::int32_t count = 0; count <= 37; ++count) {
      for (const std::int32_t rows : {1, 2, 4}) {
        for (const std::int32_t extra : {0, 3}) {
          for (const bool opaque : {true, false}) {
            SCOPED_TRACE(::testing::Message()
                         << variant->name << " count " << count << " rows " << rows << " extra "
                         << extra << (opaque ? " opaque" : " translucent"));
            const std::int32_t rowStride = count + extra;
            const std::int32_t coverageStride = count + 2 * extra;
            // The block is the last `count` pixels of each canvas row, and of each coverage row.
            const std::size_t pixels = static_cast<std::size_t>(rowStride) * rows;
            const std::size_t bytes = static_cast<std::size_t>(coverageStride) * rows;
            GuardedBuffer canvasBuffer(sizeof(IntermediatePixel) * pixels);
            GuardedBuffer coverageBuffer(bytes);
            auto* canvas = canvasBuffer.as<IntermediatePixel>();
            // Over transparent black, over content, or over both, pixel by pixel.
            const std::uint32_t background = random() % 3;
            for (std::size_t i = 0; i < pixels; ++i) {
              const bool content = background == 1 || (background == 2 && random() % 2 == 0);
              canvas[i] = content ? RandomPixel(random) : IntermediatePixel{};
            }
            const std::vector<std::uint8_t> coverage = GlyphCoverage(bytes, random);
            if (bytes > 0) std::memcpy(coverageBuffer.data(), coverage.data(), bytes);
            const IntermediatePixel paint = GlyphPaint(opaque, random);
            std::vector<IntermediatePixel> expected(canvas, canvas + pixels);
            for (std::int32_t r = 0; r < rows; ++r) {
              engine::CompositeRowByte_C(expected.data() + r * rowStride + extra,
                                         coverage.data() + r * coverageStride + 2 * extra, count,
                                         paint);
            }
            variant->blockByte(canvas + extra, rowStride, coverageBuffer.data() + 2 * extra,
                               coverageStride, count, rows, paint);
            ASSERT_TRUE(SamePixels(canvas, expected.data(), static_cast<std::int32_t>(pixels)));
          }
        }
      }
    }
  }
}

// A glyph composited as one block, with every kernel choice, gives the bytes of its rows
// composited one by one through the _C kernels, wherever it lies: across each edge of the
// canvas and of a clip, at the corners, inside, or outside altogether, also into a canvas that
// holds only the rows from its clip's top on (a band). The canvas ends at a guard page.
TEST(CompositeRow, CoverageBlockClipsAsItsRows) {
  constexpr std::int32_t kWidth = 23;
  constexpr std::int32_t kHeight = 9;
  constexpr std::int32_t kGlyphWidth = 7;
  constexpr std::int32_t kGlyphRows = 5;
  std::mt19937 random(77);
  const std::vector<std::uint8_t> glyph =
      GlyphCoverage(static_cast<std::size_t>(kGlyphWidth) * kGlyphRows, random);
  std::vector<IntermediatePixel> start(static_cast<std::size_t>(kWidth) * kHeight);
  for (IntermediatePixel& p : start) p = random() % 2 ? RandomPixel(random) : IntermediatePixel{};
  struct Clip {
    std::int32_t left, top, right, bottom;
    bool band;  // the canvas holds rows [top, kHeight) only
  };
  const Clip clips[] = {{0, 0, INT32_MAX, INT32_MAX, false},
                        {3, 2, 17, 6, false},
                        {5, 4, 5, 8, false},
                        {0, 3, INT32_MAX, 7, true},
                        {2, 6, 20, INT32_MAX, true}};
  // Every place of the glyph under every clip, with its own paint.
  struct Case {
    Clip clip;
    std::int32_t x, y;
    engine::Paint paint;
    std::vector<IntermediatePixel> expected;  // the canvas after the rows one by one
  };
  std::vector<Case> cases;
  {
    ScopedEngineKernels c(render::kCpuInitialized);
    for (const Clip& clip : clips) {
      for (std::int32_t y = -kGlyphRows - 1; y <= kHeight + 1; ++y) {
        for (std::int32_t x = -kGlyphWidth - 1; x <= kWidth + 1; ++x) {
          const IntermediatePixel paint = GlyphPaint(random() % 2 == 0, random);
          Case one{clip, x, y, engine::Paint{paint.c0, paint.c1, paint.c2, paint.alpha}, start};
          engine::Canvas rows{one.expected.data(), kWidth, kHeight};
          rows.clipLeft = clip.left;
          rows.clipTop = clip.top;
          rows.clipRight = clip.right;
          rows.clipBottom = clip.bottom;
          for (std::int32_t r = 0; r < kGlyphRows; ++r) {
            engine::CompositeSpan(rows, x, y + r, glyph.data() + r * kGlyphWidth, kGlyphWidth,
                                  one.paint);
          }
          cases.push_back(std::move(one));
        }
      }
    }
  }
  for (const auto& [name, mask] : EngineFeatureMasks()) {
    ScopedEngineKernels scoped(mask);
    for (const Case& one : cases) {
      const Clip& clip = one.clip;
      SCOPED_TRACE(::testing::Message()
                   << name << " at " << one.x << ", " << one.y << " clip " << clip.left << ", "
                   << clip.top << (clip.band ? " band" : ""));
      const std::int32_t firstRow = clip.band ? clip.top : 0;
      const std::size_t held = static_cast<std::size_t>(kWidth) * (kHeight - firstRow);
      GuardedBuffer buffer(sizeof(IntermediatePixel) * held);
      auto* pixels = buffer.as<IntermediatePixel>();
      std::memcpy(pixels, start.data() + (start.size() - held), buffer.size());
      engine::Canvas block{pixels, kWidth, kHeight};
      block.firstRow = firstRow;
      block.clipLeft = clip.left;
      block.clipTop = clip.top;
      block.clipRight = clip.right;
      block.clipBottom = clip.bottom;
      engine::CompositeCoverageBlock(block, one.x, one.y, glyph.data(), kGlyphWidth, kGlyphWidth,
                                     kGlyphRows, one.paint);
      ASSERT_TRUE(SamePixels(pixels, one.expected.data() + (one.expected.size() - held),
                             static_cast<std::int32_t>(held)));
    }
  }
}

TEST(CompositeRow, ChoiceFollowsTheProcessorFeatures) {
  for (const auto& [name, mask] : EngineFeatureMasks()) {
    ScopedEngineKernels scoped(mask);
    EXPECT_STREQ(engine::ActiveCompositeKernels().name, name);
  }
}

}  // namespace
}  // namespace trelm::enginetest
