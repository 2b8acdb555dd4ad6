// The effect layer: the mode number's low part (mode & 15) picks the effect, its high part
// (mode >> 4) the strength; engine/README.md has the table. The effect image comes from the
// region's image cache; its copy scaled to the canvas is kept here as long as the image, the
// canvas size and the opacity stay the same.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_data.h"
#include "engine/image/image_cache.h"
#include "engine/raster/canvas.h"
#include "platform/wide_string.h"
#include "render/engine/touched_rects.h"

namespace trelm::engine {

enum class EffectKind : std::int32_t {
  None = 0,
  Overlay = 1,
  DropShadow = 2,
  ShadowAndOverlay = 3,
  Glow = 4,
  Underlay = 5,
};

// Strength on the 0..0x7FFF scale for the high part of a mode number.
std::uint32_t EffectStrength(std::int32_t mode);
EffectKind EffectKindOf(std::int32_t mode);

class EffectLayer {
 public:
  // Applies the effect of `mode` to `canvas`. `imagePath` is the effect file's full name (empty:
  // none), read through `images`. `content` holds what has been drawn into the canvas (the
  // shadow is cast by it; the canvas holds nothing outside it); when it is empty the canvas is
  // searched for content.
  void Apply(Canvas& canvas, ImageCache& images, const WideString& imagePath, std::int32_t mode,
             const EffectParameters& parameters, const render::TouchedRects& content);

 private:
  const std::vector<IntermediatePixel>* Scaled(ImageCache& images, const WideString& path,
                                               const Canvas& canvas, std::uint32_t opacity);
  void DropShadow(Canvas& canvas, std::int32_t dx, std::int32_t dy, std::int32_t radius,
                  Paint colour, const render::TouchedRects& drawn);
  static render::TouchedRects FindContent(const Canvas& canvas);

  std::vector<IntermediatePixel> m_scaled;  // the image of m_scaledPath scaled to the canvas
  WideString m_scaledPath;
  std::int32_t m_scaledWidth = -1;
  std::int32_t m_scaledHeight = -1;
  std::uint32_t m_scaledOpacity = 0;

  // The shadow's scratch: blurred source rows, a row of zeros, the running column sums, one
  // row of finished coverage and the running sums of one source row.
  std::vector<std::uint16_t> m_ring;
  std::vector<std::uint16_t> m_zero;
  std::vector<std::uint32_t> m_sums;
  std::vector<std::uint16_t> m_cover;
  std::vector<std::uint32_t> m_prefix;
  std::vector<std::pair<std::int32_t, std::int32_t>> m_spans;  // content columns of one row
};

}  // namespace trelm::engine
