// Fuzz target fuzz-text: arbitrary UTF-16 through the text path (bidi, itemisation, font
// fallback, shaping, line breaking, glyph drawing) of a new text renderer.
//
// Input: four bytes of page values, then the text as UTF-16 little-endian code units (an odd
// last byte is dropped), whatever they hold: unpaired surrogates, controls, lone marks, bidi
// embeddings, overrides and isolates, balanced or not.
//   byte 0: font size, 1 to 64 px
//   byte 1: the text width (SetWidth), 0 to 255 px
//   byte 2: bits 0-1 alignment, bits 2-3 vertical alignment, bits 4-5 text style
//   byte 3: where the box sits on the canvas (it may stick out on any side)
// Checked: every call succeeds, nothing is drawn outside the box or the canvas, and the colour
// stays at or below alpha. The text is drawn twice, the second time from the caches, each time
// with the composite kernels of one instruction set (the plain C ones among them, chosen by the
// text's bytes), into a canvas of its own: both give the same pixels.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/raster/composite_row.h"
#include "engine/text/text_renderer.h"
#include "fuzz/fuzz_check.h"
#include "render/cpu_id.h"

namespace {

using trelm::engine::Canvas;
using trelm::engine::TextDirection;
using trelm::engine::TextLook;

constexpr std::int32_t kWidth = 96;
constexpr std::int32_t kHeight = 64;
constexpr std::size_t kGuard = 64;
constexpr IntermediatePixel kGuardPixel{0x1234, 0x5678, 0x1357, 0x2468};
constexpr IntermediatePixel kBackground{0x0100, 0x0200, 0x0300, 0x0400};

bool Same(const IntermediatePixel& a, const IntermediatePixel& b) {
  return a.c0 == b.c0 && a.c1 == b.c1 && a.c2 == b.c2 && a.alpha == b.alpha;
}

// Style 1: bold with a shadow; 2: right to left, oblique, a family with a regular face only;
// 3: left to right, a family that is not installed.
std::optional<TextLook> Style(std::int32_t id) {
  TextLook look;
  switch (id) {
    case 1:
      look.bold = true;
      look.shadowArgb = 0xC0000000;
      look.shadowDx = 3 * 64;
      look.shadowDy = -2 * 64;
      return look;
    case 2:
      look.family = "Noto Sans Math";
      look.italic = true;
      look.direction = TextDirection::kRightToLeft;
      return look;
    case 3:
      look.family = "No Such Family";
      look.direction = TextDirection::kLeftToRight;
      look.lineSpacingPercent = 50;
      return look;
    default:
      return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::int32_t fontSize = data[0] % 64 + 1;
  const std::int32_t width = data[1];
  const std::int32_t align = data[2] & 3;
  const std::int32_t vertical = (data[2] >> 2) & 3;
  const std::int32_t style = (data[2] >> 4) & 3;
  const LONG left = (data[3] & 15) * 8 - 24;
  const LONG top = (data[3] >> 4) * 5 - 16;
  const RECT placed{left, top, left + width, top + 48};
  std::u16string text;
  for (std::size_t i = 4; i + 1 < size; i += 2) {
    text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  }

  // The processor features each draw's kernels are chosen with: none (the C kernels), SSE2
  // alone, everything the processor has.
  static const int detected = trelm::render::InitCpuFlags();
  const int masks[] = {trelm::render::kCpuInitialized,
                       trelm::render::kCpuInitialized | trelm::render::kCpuHasX86 |
                           (detected & trelm::render::kCpuHasSSE2),
                       -1};
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;

  trelm::engine::TextRenderer renderer;
  renderer.SetStyleLookup(Style);
  renderer.SetWidth(width);
  renderer.SetValue3204(align);
  renderer.SetValue3205(style);
  renderer.SetValue3206(vertical);
  FUZZ_CHECK(renderer.SetText(reinterpret_cast<const OLECHAR*>(text.data()), text.size(), fontSize,
                              static_cast<std::int32_t>(0xFFFFFFFFu)) == S_OK);
  std::vector<IntermediatePixel> storage[2];
  RECT inked{};
  for (int pass = 0; pass < 2; ++pass) {
    storage[pass].assign(kGuard * 2 + static_cast<std::size_t>(kWidth) * kHeight, kGuardPixel);
    IntermediatePixel* pixels = storage[pass].data() + kGuard;
    for (std::size_t i = 0; i < static_cast<std::size_t>(kWidth) * kHeight; ++i) {
      pixels[i] = kBackground;
    }
    Canvas canvas{pixels, kWidth, kHeight};
    trelm::render::MaskCpuFlags(masks[hash % 3]);
    hash /= 3;
    trelm::engine::SelectCompositeKernels();
    // The second draw comes from the caches: the same call succeeds the same way.
    FUZZ_CHECK(renderer.Render(canvas, placed, RECT{0, 0, kWidth, kHeight},
                               pass == 0 ? &inked : nullptr) == S_OK);
  }
  trelm::render::MaskCpuFlags(0);
  trelm::engine::SelectCompositeKernels();
  renderer.End();

  for (const std::vector<IntermediatePixel>& drawn : storage) {
    for (std::size_t i = 0; i < kGuard; ++i) {
      FUZZ_CHECK(Same(drawn[i], kGuardPixel));
      FUZZ_CHECK(Same(drawn[drawn.size() - 1 - i], kGuardPixel));
    }
  }
  const IntermediatePixel* pixels = storage[0].data() + kGuard;
  for (std::int32_t y = 0; y < kHeight; ++y) {
    for (std::int32_t x = 0; x < kWidth; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
      const IntermediatePixel& p = pixels[at];
      FUZZ_CHECK(Same(p, storage[1][kGuard + at]));
      FUZZ_CHECK(p.c0 <= p.alpha && p.c1 <= p.alpha && p.c2 <= p.alpha && p.alpha <= 0x7FFF);
      if (Same(p, kBackground)) continue;
      FUZZ_CHECK(x >= placed.left && x < placed.right && y >= placed.top && y < placed.bottom);
      FUZZ_CHECK(x >= inked.left && x < inked.right && y >= inked.top && y < inked.bottom);
    }
  }
  return 0;
}
