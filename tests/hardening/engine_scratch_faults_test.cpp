// The reference engine's parts that keep scratch state or caches from one call to the next, each
// with one of its allocations failing: what they keep must serve the next call as if nothing had
// failed. (The draws of the shipped examples through the whole engine are swept in
// engine_fault_injection_test.cpp; these show each part's fault on its own.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "engine/effect/effect_layer.h"
#include "engine/image/image_cache.h"
#include "engine/raster/canvas.h"
#include "engine/raster/path.h"
#include "engine/raster/rasterizer.h"
#include "engine/raster/solid_painter.h"
#include "engine/text/text_renderer.h"
#include "tests/engine/image_encoding.h"
#include "tests/hardening/alloc_tracker.h"
#include "tests/support/temp_files.h"

namespace trelm::hardening {
namespace {

using engine::Canvas;
using engine::Path;
using engine::Rasterizer;

struct Pixels {
  Pixels(std::int32_t width, std::int32_t height)
      : data(static_cast<std::size_t>(width) * height, IntermediatePixel{0, 0, 0, 0}) {
    canvas.pixels = data.data();
    canvas.width = width;
    canvas.height = height;
  }
  bool operator==(const Pixels& other) const {
    for (std::size_t i = 0; i < data.size(); ++i) {
      const IntermediatePixel& a = data[i];
      const IntermediatePixel& b = other.data[i];
      if (a.c0 != b.c0 || a.c1 != b.c1 || a.c2 != b.c2 || a.alpha != b.alpha) return false;
    }
    return true;
  }
  std::vector<IntermediatePixel> data;
  Canvas canvas;
};

// Rows crossed by many edges, so that a row's cell ranges grow while its cells are written.
Path ManyEllipses() {
  Path path;
  for (int i = 0; i < 6; ++i) path.AddEllipse(8.3 + i * 9.1, 12.6, 4.2, 9.7);
  return path;
}

void FillInto(Rasterizer& rasterizer, Pixels& pixels, const Path& path) {
  engine::SolidPainter painter(pixels.canvas, engine::PaintFromArgb(0xC0336699));
  rasterizer.Fill(pixels.canvas, path, engine::FillRule::NonZero, painter);
}

// A fill that runs out of memory half way leaves nothing in the rasterizer's rows that the next
// fill would add to its coverage.
TEST(EngineScratchFaults, ARasterizerFillsAsNewAfterAFailedFill) {
  const Path path = ManyEllipses();
  Pixels expected(64, 26);
  {
    Rasterizer fresh;
    FillInto(fresh, expected, path);
  }
  std::uint64_t n = 1;
  for (;; ++n) {
    Rasterizer rasterizer;
    Pixels interrupted(64, 26);
    BeginAllocationWindow(n);
    try {
      FillInto(rasterizer, interrupted, path);
    } catch (const std::bad_alloc&) {
    }
    if (!EndAllocationWindow().failed) break;
    SCOPED_TRACE("allocation " + std::to_string(n));
    Pixels next(64, 26);
    FillInto(rasterizer, next, path);
    EXPECT_TRUE(next == expected) << "the fill after the failure differs";
  }
  EXPECT_GT(n, 3u);
}

// Once the shadow has begun, casting it band by band allocates nothing: a band cannot run out of
// memory half way through its rows.
TEST(EngineScratchFaults, ABandedShadowAllocatesNothingOnceBegun) {
  const std::int32_t width = 48;
  const std::int32_t height = 40;
  for (const std::int32_t mode : {2, 4}) {
    SCOPED_TRACE(mode == 2 ? "drop shadow" : "glow");
    Pixels pixels(width, height);
    render::TouchedRects content;
    for (int i = 0; i < 5; ++i) {
      const std::int32_t left = 3 + i * 8;
      const std::int32_t top = 4 + i * 6;
      content.Add(left, top, left + 6, top + 5, width, height);
      for (std::int32_t y = top; y < top + 5; ++y) {
        for (std::int32_t x = left; x < left + 6; ++x) {
          pixels.data[static_cast<std::size_t>(y) * width + x] = {0x2000, 0x1000, 0x800, 0x7FFF};
        }
      }
    }
    engine::EffectParameters parameters;
    parameters.shadowDx = 3;
    parameters.shadowDy = 2;
    parameters.blurRadius = 5;
    engine::EffectLayer effect;
    ASSERT_TRUE(effect.BeginShadow(width, height, mode, parameters, content));
    for (std::int32_t bottom = 7; bottom < height + 7; bottom += 7) {
      AllocationWindow window;
      effect.ShadowBand(pixels.canvas, std::min(bottom, height));
      EXPECT_EQ(0u, window.End().allocations) << "band ending at row " << bottom;
    }
  }
}

// An image that could not be read or decoded for want of memory is read again at the next draw
// (the cache keeps files it could not use until they change).
TEST(EngineScratchFaults, AnImageCacheReadsAgainWhatItHadNoMemoryFor) {
  testsupport::TempDir dir;
  const std::filesystem::path file = dir.File("picture.png");
  testsupport::WriteFile(file, enginetest::EncodePng(12, 9, enginetest::TestPicture(12, 9, true),
                                                     enginetest::PngKind::Rgba8));
  const WideString path = testsupport::ToWide(file);
  std::uint64_t n = 1;
  for (;; ++n) {
    engine::ImageCache cache;
    BeginAllocationWindow(n);
    const engine::DecodedImage* first = cache.Decoded(path);
    if (!EndAllocationWindow().failed) {
      EXPECT_NE(nullptr, first);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(n));
    cache.EndDraw();
    EXPECT_NE(nullptr, cache.Decoded(path)) << "not read again at the next draw";
  }
  EXPECT_GT(n, 3u);
}

// A text renderer whose making runs out of memory gives back all it took, its FreeType library
// too (which comes from malloc: the leak checker of the sanitizer build sees it).
TEST(EngineScratchFaults, ATextRendererThatCannotBeMadeGivesBackWhatItTook) {
  std::uint64_t n = 1;
  for (;; ++n) {
    BeginAllocationWindow(n);
    bool made = false;
    try {
      const engine::TextRenderer renderer;
      made = true;
    } catch (const std::bad_alloc&) {
    }
    const AllocationCounts counts = EndAllocationWindow();
    if (!counts.failed) {
      EXPECT_TRUE(made);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(n));
    EXPECT_FALSE(made);
    EXPECT_EQ(0, counts.liveBytes);
  }
  EXPECT_GT(n, 2u);
}

}  // namespace
}  // namespace trelm::hardening
