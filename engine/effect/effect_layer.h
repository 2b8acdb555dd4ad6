// The effect layer: the mode number's low part (mode & 15) picks the effect, its high part
// (mode >> 4) the strength; engine/README.md has the table. The effect image is decoded once
// and kept, with its copy scaled to the canvas, for the engine's lifetime.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/effect/bmp_image.h"
#include "engine/engine_data.h"
#include "engine/raster/canvas.h"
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
  // Applies the effect of `mode` to `canvas`. `imagePath` is the effect file as a UTF-8 path
  // (empty: none). `content` holds what has been drawn into the canvas (the shadow is cast by
  // it; the canvas holds nothing outside it); when it is empty the canvas is searched for
  // content.
  void Apply(Canvas& canvas, const std::string& imagePath, std::int32_t mode,
             const EffectParameters& parameters, const render::TouchedRects& content);

 private:
  const BmpImage* Image(const std::string& path);
  const std::vector<IntermediatePixel>* Scaled(const BmpImage& image, const Canvas& canvas,
                                               std::uint32_t opacity);
  void DropShadow(Canvas& canvas, std::int32_t dx, std::int32_t dy, std::int32_t radius,
                  Paint colour, const render::TouchedRects& drawn);
  static render::TouchedRects FindContent(const Canvas& canvas);

  bool m_imageTried = false;
  std::string m_imagePath;
  BmpImage m_image;
  bool m_imageOk = false;

  std::vector<IntermediatePixel> m_scaled;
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
