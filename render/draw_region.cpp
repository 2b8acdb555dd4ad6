#include "render/draw_region.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/bstr.h"
#include "platform/codepage.h"
#include "platform/com_ptr.h"
#include "region/region.h"
#include "render/background_fill.h"
#include "render/blend_convert_row.h"
#include "render/convert_output.h"
#include "render/draw_elements.h"
#include "render/effect_mode.h"
#include "render/engine/banded_draw.h"
#include "render/engine/touched_area.h"
#include "render/fill_grid.h"
#include "render/intermediate_buffer.h"
#include "render/row_blend.h"

#if defined(__SANITIZE_ADDRESS__)
#define TRELM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELM_ASAN 1
#endif
#endif

namespace {

using trelm::render::IntermediateBuffer;

// The intermediate rows of one band of a banded draw: with the band's output rows they stay in a
// core's L2 cache between the engine's drawing and the fused pass.
constexpr std::size_t kBandBytes = std::size_t{256} << 10;
// Intermediate buffers from which draws are banded: a smaller one stays in the cache whole, and
// its bands cost more than they save (a 1920 x 80 or 3840 x 160 canvas, 1.2 and 4.9 MB: 5 to 8 %
// slower in bands).
constexpr std::size_t kBandedBufferBytes = std::size_t{8} << 20;
std::atomic<std::int32_t> g_bandRows{0};  // SetDrawBandRows
// Band rows for each row a band draws ahead (an effect's reach), which the engine moves up to
// the buffer's first rows for the next band: a quarter of the band at most (lower third and
// title card with their effects, 1080 and 2160 rows: 3 to 30 % faster than bands of 256 KiB
// alone, when those rows were drawn twice).
constexpr std::int64_t kRowsPerRowAhead = 4;

// The rows of each band for a draw of `size`, `width` x `height`; 0: the draw is not banded.
std::int32_t BandRows(std::int32_t width, std::int32_t height, const CanvasSize& size) {
  const std::int32_t chosen = g_bandRows.load(std::memory_order_relaxed);
  if (chosen > 0) return chosen;
  if (size.bytes < kBandedBufferBytes) return 0;
  const std::size_t row = static_cast<std::size_t>(std::max(width, 1)) * sizeof(IntermediatePixel);
  const auto rows =
      static_cast<std::int32_t>(std::clamp<std::size_t>(kBandBytes / row, 1, 1 << 20));
  return rows < height ? rows : 0;
}

// Pixels per fused segment, small enough to stay in L1.
constexpr std::int32_t kSegment = 256;
// The fused kernels' step (a multiple of every variant's), and the gap between touched spans
// below which one call of the kernel over the gap costs less than two calls.
constexpr std::int32_t kFusedStep = 8;
constexpr std::int32_t kFusedGap = 64;
// Pixels of the clear output row kept per grid phase: a multiple of the grid pattern, so that
// column x of any row shows entry x mod kClearLength.
constexpr std::int32_t kClearLength = 1024;
static_assert(kClearLength % kGridPatternLength == 0 && kClearLength % kSegment == 0);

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

// Long runs of stores and copies go through x86's string instructions, which the processor runs
// at its full rate for runs of any length; for runs longer than its caches it also writes without
// first reading the lines it overwrites. (Plain store loops are slower there, and the C runtime's
// memset and memcpy that the 32-bit Windows build calls are such loops under Wine.) Under
// AddressSanitizer the accesses stay visible to it.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && !defined(TRELM_ASAN)
#define TRELM_STRING_STORES 1
#endif

// `count` 32-bit copies of `value` from `destination`.
void StoreWords(void* destination, std::size_t count, std::uint32_t value) {
#if defined(TRELM_STRING_STORES)
  __asm__ volatile("rep stosl" : "+D"(destination), "+c"(count) : "a"(value) : "memory");
#else
  auto* bytes = static_cast<unsigned char*>(destination);
  if (value == 0) {
    std::memset(bytes, 0, count * 4);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) std::memcpy(bytes + 4 * i, &value, 4);
#endif
}

// `count` 32-bit words from `source` to `destination` (which do not overlap).
void CopyWords(void* destination, const void* source, std::size_t count) {
#if defined(TRELM_STRING_STORES)
  __asm__ volatile("rep movsl" : "+D"(destination), "+S"(source), "+c"(count) : : "memory");
#else
  std::memcpy(destination, source, count * 4);
#endif
}

void FillPixels(OutputPixel* destination, std::size_t count, OutputPixel pixel) {
  std::uint32_t value;
  std::memcpy(&value, &pixel, sizeof value);
  // A string store costs a few dozen cycles to start: short runs are plain stores.
  if (count < 64) {
    for (std::size_t i = 0; i < count; ++i) std::memcpy(destination + i, &value, sizeof value);
    return;
  }
  StoreWords(destination, count, value);
}

struct Span {
  std::int32_t left;
  std::int32_t right;
};

// The part of a w x h canvas the engine says it wrote, clipped to the canvas; the whole canvas
// for an engine that does not say, or whose answer is out of range.
int TouchedArea(IRenderEngineTouchedArea* reporter, std::int32_t w, std::int32_t h,
                RECT (&rects)[kTouchedRectCapacity]) {
  LONG count = -1;
  if (!reporter || FAILED(reporter->GetTouchedArea(kTouchedRectCapacity, rects, &count)) ||
      count < 0 || count > kTouchedRectCapacity) {
    rects[0] = RECT{0, 0, w, h};
    return 1;
  }
  int kept = 0;
  for (LONG i = 0; i < count; ++i) {
    const RECT c{std::max<LONG>(rects[i].left, 0), std::max<LONG>(rects[i].top, 0),
                 std::min<LONG>(rects[i].right, w), std::min<LONG>(rects[i].bottom, h)};
    if (c.left < c.right && c.top < c.bottom) rects[kept++] = c;
  }
  return kept;
}

// The columns the rectangles cover in row y, in order, overlaps merged; with a `grain` above 1,
// each span grown outwards to multiples of it (within `width`) and spans less than `gap` apart
// merged.
int SpansOfRow(const RECT* rects, int count, std::int32_t y, Span (&spans)[kTouchedRectCapacity],
               std::int32_t width, std::int32_t grain = 1, std::int32_t gap = 0) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (rects[i].top <= y && y < rects[i].bottom) {
      const auto left = static_cast<std::int32_t>(rects[i].left / grain * grain);
      const auto right =
          std::min(static_cast<std::int32_t>((rects[i].right + grain - 1) / grain * grain), width);
      spans[n++] = Span{left, right};
    }
  }
  std::sort(spans, spans + n, [](const Span& a, const Span& b) { return a.left < b.left; });
  int merged = 0;
  for (int i = 0; i < n; ++i) {
    if (merged > 0 && spans[i].left < spans[merged - 1].right + gap) {
      spans[merged - 1].right = std::max(spans[merged - 1].right, spans[i].right);
    } else {
      spans[merged++] = spans[i];
    }
  }
  return merged;
}

// Background, grid and conversion, fused and row by row, over what the engine touched; the rest
// of the output is copied from the clear row of its grid phase. Touched pixels are copied into a
// stack segment and cleared in the intermediate buffer on the way, so that the buffer is all
// zero again afterwards.
//
// Every kernel maps each pixel on its own, so a transparent black pixel always gives the same
// output for the same background and grid entry: the output of an untouched pixel, or of a
// touched one the engine left clear, is the clear row's, computed once per draw with the same
// kernels.
class BlendAndConvert {
 public:
  BlendAndConvert(RECT r, std::uint32_t backgroundColor, bool fillGrid, BlendRowFunction blend,
                  ConvertRowFunction convert, BlendConvertRowFunction fused)
      : m_r(r),
        m_fillGrid(fillGrid),
        m_blend(blend),
        m_convert(convert),
        m_fused(fillGrid ? nullptr : fused) {
    const SourcePixel pixel = BackgroundPixel(backgroundColor);
    // A background without coverage adds nothing to any pixel, in every variant of the blend.
    m_backgroundShows = pixel.alpha != 0;
    for (SourcePixel& p : m_background) p = pixel;
    // The clear output for rows of the grid's two phases, sampled at y = 1 and y = 1 << shift
    // (the same without the grid). Without the grid the clear row is one pixel throughout, and
    // only its first pixels are read: one step of them is computed.
    const std::int32_t w = r.right - r.left;
    const std::int32_t length = std::min(fillGrid ? kClearLength : kFusedStep, w);
    for (std::int32_t sample : {1, 1 << GridCellShift()}) {
      OutputPixel* clear = m_clear[PhaseOf(sample)];
      for (std::int32_t x = 0; x < length; x += kSegment) {
        const std::int32_t n = std::min(kSegment, length - x);
        std::memset(m_segment, 0, sizeof(IntermediatePixel) * static_cast<std::size_t>(n));
        BlendSegment(sample, x, n);
        m_convert(m_segment, clear + x, n);
      }
    }
  }

  // Rows [rowTop, rowBottom) of the output, from `buffer` holding the canvas from row
  // `bufferTop` on.
  void Run(IntermediatePixel* buffer, std::int32_t bufferTop, const RECT* rects, int count,
           OutputPixel* output, std::int32_t rowTop, std::int32_t rowBottom) {
    const std::int32_t w = m_r.right - m_r.left;
    const std::int32_t h = m_r.bottom - m_r.top;
    // Rows between consecutive rectangle edges have the same spans.
    std::int32_t edges[2 * kTouchedRectCapacity + 2];
    int edgeCount = 0;
    edges[edgeCount++] = rowTop;
    edges[edgeCount++] = rowBottom;
    for (int i = 0; i < count; ++i) {
      edges[edgeCount++] = std::clamp<std::int32_t>(rects[i].top, rowTop, rowBottom);
      edges[edgeCount++] = std::clamp<std::int32_t>(rects[i].bottom, rowTop, rowBottom);
    }
    std::sort(edges, edges + edgeCount);
    edgeCount = static_cast<int>(std::unique(edges, edges + edgeCount) - edges);
    Span spans[kTouchedRectCapacity];
    for (int band = 0; band + 1 < edgeCount; ++band) {
      // The fused kernel takes whole steps best, and the clear output between spans costs more
      // per call than the kernel does per pixel of transparent black: its spans are grown to
      // whole steps and merged across short gaps. What they gain is untouched, so transparent
      // black, whose output is the clear row's.
      const int spanCount =
          m_fused ? SpansOfRow(rects, count, edges[band], spans, w, kFusedStep, kFusedGap)
                  : SpansOfRow(rects, count, edges[band], spans, w);
      if (spanCount == 0 && !m_fillGrid) {
        // Untouched rows of one clear pixel: one run, their output rows being adjacent.
        const std::int32_t rows = edges[band + 1] - edges[band];
        FillPixels(output + static_cast<std::size_t>(w) * (h - edges[band + 1]),
                   static_cast<std::size_t>(w) * rows, m_clear[0][0]);
        continue;
      }
      for (std::int32_t row = edges[band]; row < edges[band + 1]; ++row) {
        IntermediatePixel* source = buffer + static_cast<std::size_t>(w) * (row - bufferTop);
        OutputPixel* destination = output + static_cast<std::size_t>(w) * (h - 1 - row);
        const std::int32_t y = m_r.top + 1 + row;
        const OutputPixel* clear = m_clear[PhaseOf(y)];
        std::int32_t x = 0;
        for (int i = 0; i < spanCount; ++i) {
          CopyClear(clear, destination, x, spans[i].left);
          Touched(source, destination, clear, y, spans[i].left, spans[i].right);
          x = spans[i].right;
        }
        CopyClear(clear, destination, x, w);
      }
    }
  }

 private:
  static int PhaseOf(std::int32_t y) {
    const int shift = GridCellShift();
    return ((y & ((1 << (shift + 1)) - 1)) >> shift) & 1;
  }

  // The segment's pixels [x, x + n) of row y, blended with the background and the grid.
  void BlendSegment(std::int32_t y, std::int32_t x, std::int32_t n) {
    if (m_backgroundShows) m_blend(m_segment, m_background, n);
    if (m_fillGrid) {
      FillGridRow(m_segment, y, RECT{m_r.left + x, m_r.top, m_r.left + x + n, m_r.bottom}, m_blend);
    }
  }

  void CopyClear(const OutputPixel* clear, OutputPixel* destination, std::int32_t from,
                 std::int32_t to) const {
    if (!m_fillGrid) {
      // Without the grid the clear row is one pixel throughout.
      if (to > from) FillPixels(destination + from, static_cast<std::size_t>(to - from), clear[0]);
      return;
    }
    while (from < to) {
      const std::int32_t offset = from % kClearLength;
      const std::int32_t n = std::min(kClearLength - offset, to - from);
      CopyWords(destination + from, clear + offset, static_cast<std::size_t>(n));
      from += n;
    }
  }

  void Touched(IntermediatePixel* source, OutputPixel* destination, const OutputPixel* clear,
               std::int32_t y, std::int32_t from, std::int32_t to) {
    if (m_fused) {
      // Without the grid: one pass of the fused kernel, in place.
      m_fused(source + from, destination + from, to - from, m_background[0], clear[0]);
      return;
    }
    for (std::int32_t x = from; x < to; x += kSegment) {
      const std::int32_t n = std::min(kSegment, to - x);
      if (AllClear(source + x, n)) {
        CopyClear(clear, destination, x, x + n);
        continue;
      }
      const std::size_t words = static_cast<std::size_t>(n) * sizeof(IntermediatePixel) / 4;
      CopyWords(m_segment, source + x, words);
      StoreWords(source + x, words, 0);
      BlendSegment(y, x, n);
      m_convert(m_segment, destination + x, n);
    }
  }

  const RECT m_r;
  const bool m_fillGrid;
  bool m_backgroundShows = true;
  const BlendRowFunction m_blend;
  const ConvertRowFunction m_convert;
  const BlendConvertRowFunction m_fused;  // null with the grid, or for other kernels
  SourcePixel m_background[kSegment];
  IntermediatePixel m_segment[kSegment];
  OutputPixel m_clear[2][kClearLength];
};

// Ends the banded draw of an engine on every way out of a draw.
class BandsEnd {
 public:
  explicit BandsEnd(IRenderEngineBands* bands) : m_bands(bands) {}
  ~BandsEnd() {
    if (m_bands) m_bands->EndBands();
  }
  BandsEnd(const BandsEnd&) = delete;
  BandsEnd& operator=(const BandsEnd&) = delete;

 private:
  IRenderEngineBands* m_bands;
};

HRESULT DrawRegionSteps(CRgnRegion& region, BYTE* output, bool fillGrid) {
  // 1. The draw rectangle.
  const RECT r = {0, 0, region.width, region.height};
  // A product that wraps would give a small buffer that the engine and the fills overrun; such
  // canvases, and negative sizes, draw nothing and fail as out of memory.
  CanvasSize size;
  if (!ComputeCanvasSize(region.width, region.height, size)) return E_OUTOFMEMORY;
  if (!output) return E_POINTER;
  if (!region.engine) return E_FAIL;

  // 2. The intermediate buffer, every pixel transparent black. On every way out it is freed,
  // or, once the passes below have cleared it again, kept for the next draw.
  IntermediateBuffer buffer = IntermediateBuffer::Acquire(size.bytes);
  if (!buffer) return E_OUTOFMEMORY;
  trelm::ComPtr<IRenderEngineTouchedArea> reporter;
  if (FAILED(region.engine->QueryInterface(
          IID_IRenderEngineTouchedArea,
          reinterpret_cast<void**>(reporter.ReleaseAndGetAddressOf())))) {
    reporter.Reset();
  }
  if (reporter) reporter->BeginTouchedArea();
  // An engine that can draw in bands records the elements, and draws them band by band into the
  // first rows of the buffer, which stay in the cache, just before the fused pass goes over the
  // band there. Bands need the touched area; with the grid the pass is not fused, and draws are
  // not banded.
  const LONG mode = EffectModeNumber(region.effectMode);
  std::int32_t rows = BandRows(r.right - r.left, r.bottom - r.top, size);
  trelm::ComPtr<IRenderEngineBands> bands;
  if (reporter && !fillGrid && rows > 0 &&
      FAILED(region.engine->QueryInterface(
          IID_IRenderEngineBands, reinterpret_cast<void**>(bands.ReleaseAndGetAddressOf())))) {
    bands.Reset();
  }
  const BandsEnd bandsEnd(bands.Get());
  bool banded = bands && bands->BeginBands(mode) == S_OK;

  // 3. The elements, in the depth-first order of the groups.
  for (const CRgnGroup& group : region.groups) {
    const HRESULT hr = DrawGroup(group, buffer.get(), r);
    if (FAILED(hr)) return hr;
  }
  if (banded) banded = bands->EndElements() == S_OK;

  // 4.-6. The effect layer, once.
  const trelm::WideString widePath = trelm::codepage::ThreadAnsiToWide(region.effectPath);
  const trelm::Bstr effectPath(
      SysAllocStringLen(widePath.data(), static_cast<UINT>(widePath.size())));
  if (!effectPath) return E_OUTOFMEMORY;
  // The engine gets a copy of the rectangle: the passes below must not take their sizes from
  // whatever an engine might write into it.
  RECT effectRect = r;
  region.engine->RenderEffectLayer(&effectRect, buffer.get(), size.engineBytes, effectPath.get(),
                                   mode);
  // A band draws the rows its shadow needs below it, which the next band starts with: bands a
  // few times as tall keep what is moved small (unless the bands' rows were chosen).
  LONG ahead = 0;
  if (banded && g_bandRows.load(std::memory_order_relaxed) == 0 &&
      SUCCEEDED(bands->RowsAhead(&ahead)) && ahead > 0) {
    rows = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t{ahead} * kRowsPerRowAhead, rows, std::max(rows, region.height)));
  }

  // 7.-9. Background (which selects the row blend at every draw), grid, conversion. A canvas
  // without pixels has no row to blend.
  SelectRowBlend();
  if (size.pixels == 0) {
    buffer.MarkClean();
    return S_OK;
  }
  const std::int32_t w = r.right - r.left;
  const std::int32_t h = r.bottom - r.top;
  BlendAndConvert passes(r, region.backgroundColor, fillGrid,
                         BlendRowUnder.load(std::memory_order_acquire), ChooseConvertRow(),
                         ChooseBlendConvertRow());
  auto* pixels = static_cast<IntermediatePixel*>(static_cast<void*>(buffer.get()));
  auto* out = static_cast<OutputPixel*>(static_cast<void*>(output));
  RECT touched[kTouchedRectCapacity];
  if (!banded) {
    const int count = TouchedArea(reporter.Get(), w, h, touched);
    passes.Run(pixels, 0, touched, count, out, 0, h);
  } else {
    // What a band draws fails as the element's immediate drawing would: the draw goes on. The
    // band's touched area is whatever the engine reports, the whole band when it cannot say.
    for (std::int32_t top = 0; top < h;) {
      const std::int32_t bottom = top + std::min(rows, h - top);
      // The band is drawn into the first rows of the buffer, which stay in the cache (the rows
      // the band before drew below itself are moved there).
      bands->DrawBand(top, bottom, buffer.get());
      const int count = TouchedArea(reporter.Get(), w, h, touched);
      passes.Run(pixels, top, touched, count, out, top, bottom);
      top = bottom;
    }
  }
  buffer.MarkClean();
  // 10. The path is freed on the way out.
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

void SetDrawBandRows(std::int32_t rows) {
  g_bandRows.store(std::max(rows, 0), std::memory_order_relaxed);
}

HRESULT DrawRegion(CRgnRegion& region, BYTE* output, bool fillGrid) {
  try {
    return DrawRegionSteps(region, output, fillGrid);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
