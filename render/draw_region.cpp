#include "render/draw_region.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/bstr.h"
#include "platform/codepage.h"
#include "platform/zeroed_memory.h"
#include "region/region.h"
#include "render/background_fill.h"
#include "render/convert_output.h"
#include "render/draw_elements.h"
#include "render/effect_mode.h"
#include "render/fill_grid.h"
#include "render/row_blend.h"

namespace {

struct ZeroedDeleter {
  std::size_t bytes;
  void operator()(BYTE* block) const { trelm::memory::FreeZeroed(block, bytes); }
};
using IntermediateBuffer = std::unique_ptr<BYTE, ZeroedDeleter>;

// Pixels per fused segment: a multiple of the grid pattern, small enough to stay in L1.
constexpr std::int32_t kSegment = 256;
static_assert(kSegment % kGridPatternLength == 0);

// True when `count` pixels are all transparent black (every byte 0).
bool AllClear(const IntermediatePixel* pixels, std::int32_t count) {
  std::int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t words[8];
    std::memcpy(words, pixels + i, sizeof(words));
    if ((words[0] | words[1] | words[2] | words[3] | words[4] | words[5] | words[6] | words[7]) !=
        0) {
      return false;
    }
  }
  for (; i < count; ++i) {
    std::uint64_t word;
    std::memcpy(&word, pixels + i, sizeof(word));
    if (word != 0) return false;
  }
  return true;
}

// Background, grid and conversion of the whole canvas, segment by segment. The blends work on a
// stack copy of each segment: the intermediate buffer is not needed after the conversion, and the
// copy leaves its pages untouched.
//
// Every kernel maps each pixel on its own, so a transparent black pixel always gives the same
// output for the same background and grid entry. Segments start at multiples of the grid
// pattern's length, so a segment the engine left clear (large parts of most regions) gives the
// output of a clear segment of the same row phase, computed once per draw with the same kernels.
void BlendAndConvert(const IntermediatePixel* buffer, RECT r, const SourcePixel* background,
                     bool fillGrid, BlendRowFunction blend, ConvertRowFunction convert,
                     OutputPixel* output) {
  const std::int32_t w = r.right - r.left;
  const std::int32_t h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;
  IntermediatePixel segment[kSegment];
  auto blendSegment = [&](std::int32_t y, std::int32_t x, std::int32_t n) {
    blend(segment, background + x, n);
    if (fillGrid) FillGridRow(segment, y, RECT{r.left + x, r.top, r.left + x + n, r.bottom}, blend);
  };
  // The clear segment's output for rows of the grid's two phases, sampled at y = 1 and
  // y = 1 << shift (the same without the grid). The background row is uniform, so its first
  // pixels stand for any others.
  const int shift = GridCellShift();
  auto phaseOf = [shift](std::int32_t y) { return ((y & ((1 << (shift + 1)) - 1)) >> shift) & 1; };
  const std::int32_t first = std::min(kSegment, w);
  OutputPixel clear[2][kSegment];
  for (std::int32_t sample : {1, 1 << shift}) {
    std::memset(segment, 0, sizeof(segment));
    blendSegment(sample, 0, first);
    convert(segment, clear[phaseOf(sample)], first);
  }
  for (std::int32_t row = 0; row < h; ++row) {
    const IntermediatePixel* source = buffer + static_cast<std::size_t>(w) * row;
    OutputPixel* destination = output + static_cast<std::size_t>(w) * (h - 1 - row);
    const std::int32_t y = r.top + 1 + row;
    const OutputPixel* clearRow = clear[phaseOf(y)];
    for (std::int32_t x = 0; x < w; x += kSegment) {
      const std::int32_t n = std::min(kSegment, w - x);
      if (AllClear(source + x, n)) {
        std::memcpy(destination + x, clearRow, static_cast<std::size_t>(n) * sizeof(OutputPixel));
        continue;
      }
      std::memcpy(segment, source + x, static_cast<std::size_t>(n) * sizeof(IntermediatePixel));
      blendSegment(y, x, n);
      convert(segment, destination + x, n);
    }
  }
}

HRESULT DrawRegionSteps(CRgnRegion& region, BYTE* output, bool fillGrid) {
  // 1. The draw rectangle.
  const RECT r = {0, 0, region.width, region.height};
  // A product that wraps would give a small buffer that the engine and the fills overrun; such
  // canvases, and negative sizes, draw nothing and fail as out of memory.
  CanvasSize size;
  if (!ComputeCanvasSize(region.width, region.height, size)) return E_OUTOFMEMORY;
  if (!output) return E_POINTER;
  if (!region.engine) return E_FAIL;

  // 2. The intermediate buffer, every pixel transparent black.
  const IntermediateBuffer buffer(static_cast<BYTE*>(trelm::memory::AllocateZeroed(size.bytes)),
                                  ZeroedDeleter{size.bytes});
  if (!buffer) return E_OUTOFMEMORY;

  // 3. The elements, in the depth-first order of the groups.
  for (const CRgnGroup& group : region.groups) {
    const HRESULT hr = DrawGroup(group, buffer.get(), r);
    if (FAILED(hr)) return hr;
  }

  // 4.-6. The effect layer, once.
  const LONG mode = EffectModeNumber(region.effectMode);
  const trelm::WideString widePath = trelm::codepage::ThreadAnsiToWide(region.effectPath);
  const trelm::Bstr effectPath(
      SysAllocStringLen(widePath.data(), static_cast<UINT>(widePath.size())));
  if (!effectPath) return E_OUTOFMEMORY;
  // The engine gets a copy of the rectangle: the passes below must not take their sizes from
  // whatever an engine might write into it.
  RECT effectRect = r;
  region.engine->RenderEffectLayer(&effectRect, buffer.get(), size.engineBytes, effectPath.get(),
                                   mode);

  // 7.-9. Background (which selects the row blend at every draw), grid, conversion. A canvas
  // without pixels has no row to blend: a background row sized by a huge width alone would only
  // turn an empty draw into an allocation failure.
  SelectRowBlend();
  if (size.pixels == 0) return S_OK;
  const BackgroundRow background = MakeBackgroundRow(r.right - r.left, region.backgroundColor);
  if (!background) return E_OUTOFMEMORY;
  BlendAndConvert(static_cast<const IntermediatePixel*>(static_cast<const void*>(buffer.get())), r,
                  background.get(), fillGrid, BlendRowUnder.load(std::memory_order_acquire),
                  ChooseConvertRow(), static_cast<OutputPixel*>(static_cast<void*>(output)));
  // 10. The buffer, the background row and the path are freed on the way out.
  return S_OK;
}

}  // namespace

bool ComputeCanvasSize(std::int32_t width, std::int32_t height, CanvasSize& size) {
  if (width < 0 || height < 0) return false;
  const std::uint64_t pixels =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (pixels >= kCanvasPixelLimit) return false;
  const std::uint64_t bytes = pixels * sizeof(IntermediatePixel);
  if (bytes > 0x7FFFFFFFu || bytes > SIZE_MAX) return false;
  size.pixels = static_cast<std::size_t>(pixels);
  size.bytes = static_cast<std::size_t>(bytes);
  size.enginePixels = static_cast<LONG>(pixels);
  size.engineBytes = static_cast<LONG>(bytes);
  return true;
}

HRESULT DrawRegion(CRgnRegion& region, BYTE* output, bool fillGrid) {
  try {
    return DrawRegionSteps(region, output, fillGrid);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
