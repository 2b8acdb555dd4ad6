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

  // The shadow or glow of `mode` cast band by band, top to bottom, with the same bytes as Apply.
  // BeginShadow takes the content's rectangles (they may hold more than was drawn, never less)
  // on a `width` x `height` canvas; false when `mode` is another kind (or the shadow has nothing
  // to cast), with nothing begun. Then, for each band of rows [top, bottom), with the content of
  // rows [top, ShadowSourceEnd(bottom)) drawn into `band`: ShadowBand composites the shadow of
  // the band's rows and takes from the rows below what the next bands' shadow needs, so that
  // they may be drawn again from nothing. Out of memory leaves the shadow out from there on.
  bool BeginShadow(std::int32_t width, std::int32_t height, std::int32_t mode,
                   const EffectParameters& parameters, const render::TouchedRects& content);
  std::int32_t ShadowSourceEnd(std::int32_t bottom) const;
  // The most rows below a band that ShadowSourceEnd asks for.
  std::int32_t ShadowLead() const;
  void ShadowBand(Canvas& band, std::int32_t bottom);
  // The rectangle the shadow writes (empty without one).
  RECT ShadowArea() const;
  void EndShadow() { m_shadow.on = false; }

 private:
  const std::vector<IntermediatePixel>* Scaled(ImageCache& images, const WideString& path,
                                               const Canvas& canvas, std::uint32_t opacity);
  // Sets up the shadow of `content` (false: it casts nothing).
  bool StartShadow(std::int32_t width, std::int32_t height, std::int32_t dx, std::int32_t dy,
                   std::int32_t radius, Paint colour, const render::TouchedRects& content);
  // Composites the shadow of canvas rows up to `shadowEnd` and takes the source rows of content
  // rows up to `sourceEnd`, from `canvas` (which holds the rows in between).
  void AdvanceShadow(const Canvas& canvas, std::int64_t sourceEnd, std::int64_t shadowEnd);
  void ContentSpans(std::int64_t sy);
  void SourceRow(const Canvas& canvas, std::int64_t j, std::uint16_t* out);
  std::uint16_t* RingRow(std::int64_t j) {
    return m_ring.data() + static_cast<std::size_t>(j) % m_shadow.ringRows * m_shadow.width;
  }
  static render::TouchedRects FindContent(const Canvas& canvas);

  // A shadow under way: its region of the canvas [left, right) x [top, bottom), offset, radius
  // and tint, the content that casts it, and how far the ring and the composite are.
  struct Shadow {
    bool on = false;
    std::int32_t dx = 0, dy = 0, radius = 0;
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    std::size_t width = 0;
    std::int64_t height = 0;
    std::int64_t ahead = 0;  // source rows the ring holds ahead of the row being composited
    std::size_t ringRows = 0;
    std::uint32_t reciprocal = 0;
    IntermediatePixel tint{};
    std::int64_t ready = 0;  // source rows [0, ready) have been taken
    std::int64_t done = 0;   // shadow rows [0, done) have been composited
    render::TouchedRects content;
  };
  Shadow m_shadow;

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
