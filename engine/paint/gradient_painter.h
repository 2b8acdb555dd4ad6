// The paint of a gradient fill or outline: for each pixel, t from the pixel centre's place in the
// shape's box, spread beyond 0..1 (pad, repeat, reflect), the ramp's colour there, then an
// ordered dither of one 8-bit step, and the result composited with the rasteriser's coverage.
// The colours of a run come from the row kernels (gradient_row.h), which say exactly how a
// position becomes a colour.
//
// Geometry in the box's own units, (0, 0) its top left and (1, 1) its bottom right:
// - linear: t is the projection of the point on the line from (x0, y0) to (x1, y1), 0 at the
//   first point and 1 at the second (lines of one colour are perpendicular to it in the unit box,
//   so they slant with a box that is not square). On the canvas t = a (x + 1/2) + b (y + 1/2) + c
//   at the centre of pixel (x, y). Where a and b are both not 0, the lines of one colour slant,
//   and each row takes the colours of the row through the canvas's top edge moved by a whole
//   number of pixels: pixel (x, y) takes t = a (k + 1/2) + b / 2 + c at k = x + round(b y / a)
//   (at most half a pixel's change of t from the exact value), so that all rows are pieces of
//   one row, made once per dither phase (gradient_rows.h). Along a row, positions step from
//   anchors: the position at k is the one of t at the anchor k0 (k rounded down to a multiple of
//   256 or fewer, so that the steps stay in 32 bits) plus (k - k0) times that of a.
// - radial: t is 0 at the focus (x1, y1) and 1 on the circle of `radius` around (x0, y0); each
//   t lies on the circle between the two, centre and radius moved in proportion. A focus on or
//   outside the circle is moved inside it, onto the line to the centre at 99.9 % of the radius
//   (beyond it the colours would not cover the plane). Computed in single precision as the row
//   kernels define it, from the pixel's place relative to the box's first whole pixel (the one
//   holding its top left corner), so a box moved by whole pixels gives each of its pixels the
//   same ramp entry; only the dither, fixed on the canvas, moves under it.
// - degenerate gradients (both points the same, radius 0, an empty box) paint their last stop's
//   colour everywhere, as if everything lay beyond the end.
//
// Banding: the ramp holds the colours at the buffer's 15-bit precision, and each pixel gets a
// dither from an 8 x 8 Bayer matrix: (2 b + 1) on the 0..0x7FFF scale for b = 0..63, that is up
// to one step of the 8-bit output, added to every channel (alpha held to 0x7FFF and the colour to
// alpha). Its row is that of the pixel's canvas row (y mod 8), its column that of k mod 8 (x mod
// 8 where the lines of one colour do not slant), so the pattern is fixed on the canvas and still
// frames stay still; any 8 x 8 pixels hold each of its 64 values once. The system's conversion
// to 8 bits truncates, so each output byte is on average the exact value and a slow fade shows
// no steps. Stretches of one colour (beyond a padded end, between two stops of one colour, a
// degenerate gradient) are not dithered.
#pragma once

#include <cstdint>

#include "engine/engine_data.h"
#include "engine/image/image_placement.h"
#include "engine/paint/gradient_ramp.h"
#include "engine/paint/gradient_row.h"
#include "engine/paint/gradient_rows.h"
#include "engine/raster/canvas.h"
#include "engine/raster/composite_row.h"
#include "engine/raster/span_painter.h"

namespace trelm::engine {

class GradientPainter final : public SpanPainter {
 public:
  // `box`: the shape's box in canvas pixels. `canvas`, `ramp` and `rows` must outlive the
  // painter. Throws std::bad_alloc.
  GradientPainter(Canvas& canvas, const Gradient& gradient, const GradientRamp& ramp,
                  const ImageRect& box, GradientRows& rows);

  void PaintRun(std::int32_t x, std::int32_t y, std::int32_t count,
                std::uint16_t coverage) override;
  void PaintCells(std::int32_t x, std::int32_t y, const std::uint16_t* coverage,
                  std::int32_t count) override;
  // Composites the runs still waiting for the row a dither period below (PaintRun). The fill is
  // complete once this has been called after the rasteriser's last row.
  void Finish();

  // True when every pixel's colour takes its own computation (radial, or linear where the rows
  // share too little to be made once): worth making once for a box that stays (Render) and
  // compositing from there.
  bool PerPixel() const;
  // The dithered colours of the canvas pixels of `area` (as PaintRun would composite them).
  HRESULT Render(const PixelRect& area, PlacedImage& out);

  // Radial: what the ramp entries of the box's pixels follow from besides the gradient, the
  // same wherever the box is moved by whole pixels, and where they lie.
  struct BoxPlace {
    // The fractions of a pixel the box's left and top edges start at, its width and height.
    ImageRect geometry;
    std::int64_t originX = 0;  // the box's first whole pixel
    std::int64_t originY = 0;
    std::int64_t columns = 0;  // its whole pixels across and down
    std::int64_t rows = 0;
  };
  // False unless the gradient is radial.
  bool Place(BoxPlace& out) const;
  // The ramp entries (as the table holds them, flat ones marked) of the box's whole pixels
  // [0, area.right) x [0, area.bottom) from its first (area: 0, 0, the place's columns and rows),
  // undithered.
  HRESULT RenderEntries(const PixelRect& area, PlacedImage& out) const;
  // From now on, pixels of the box that `entries` (RenderEntries for this box's place) holds take
  // their colours from there, dithered where they lie. `entries` must outlive the painter.
  void UseEntries(const PlacedImage& entries) { m_entries = &entries; }

 private:
  enum class Mode { Last, Down, Linear, Radial };

  // The dithered colours of `count` pixels from (x, y).
  void Sources(std::int32_t x, std::int32_t y, std::int32_t count, IntermediatePixel* out);
  // The colours of `count` pixels from (x, y): from the rows made once where they hold them,
  // else computed into the scratch row.
  const IntermediatePixel* Colours(std::int32_t x, std::int32_t y, std::int32_t count);
  // The piece of the rows made once for pixels [x, x + count) of row y, made on first use of its
  // dither phase; null where they do not hold it.
  const IntermediatePixel* Made(std::int32_t x, std::int32_t y, std::int32_t count);

  // Linear: the whole pixels row y is moved by, and the colours at k, k + 1, ... in a row of
  // row y's dither phase.
  std::int64_t Shift(std::int32_t y) const;
  void LinearColours(std::int64_t k, std::int32_t y, std::int32_t count,
                     IntermediatePixel* out) const;
  // The position of t in the row kernels' 32 bits (pad: clamped; else modulo 2 kRampEnd).
  std::int32_t KernelPosition(double t) const;
  void RadialColours(std::int32_t x, std::int32_t y, std::int32_t count,
                     IntermediatePixel* out) const;
  // Radial: the kept entries of pixels [x, x + count) of row y, or null where they hold not all.
  const IntermediatePixel* Entries(std::int32_t x, std::int32_t y, std::int32_t count) const;
  // Radial: the geometry of the box's row j (from its first whole pixel).
  RadialRow RowOfBox(std::int64_t j) const;

  // Down: the eight dithered forms of row y's one colour, by x mod 8.
  struct RowPattern {
    std::int32_t y = -1;
    IntermediatePixel colour[8];
    bool flat = false;    // one colour, not dithered
    bool opaque = false;  // every form opaque
  };
  const RowPattern& Pattern(std::int32_t y);

  // A fully covered translucent run whose colours are a piece of a row made once. It waits for
  // the run of the row eight below, which takes its colours from the same made row, and both are
  // composited in one pass over their common sources.
  struct Waiting {
    std::int32_t y = -1;  // -1: none
    std::int32_t x = 0;
    std::int32_t count = 0;
    const IntermediatePixel* sources = nullptr;
  };
  void Wait(const Waiting& run);
  void Composite(const Waiting& run, std::int32_t from, std::int32_t to) const;
  void CompositePair(const Waiting& above, const Waiting& below) const;

  // A constant colour, composited as a solid fill composites it.
  void PaintColour(IntermediatePixel* target, std::int32_t count, std::uint16_t coverage,
                   const IntermediatePixel& colour) const;

  IntermediatePixel* At(std::int32_t x, std::int32_t y) const { return CanvasRow(m_canvas, y) + x; }

  Canvas& m_canvas;
  const CompositeKernels& m_kernels;
  const GradientKernels& m_gradientKernels;
  const GradientRamp& m_ramp;
  GradientRows& m_rows;
  GradientSpread m_spread;
  Mode m_mode = Mode::Last;
  // Linear: t = m_a (x + 1/2) + m_b (y + 1/2) + m_c; along rows t = m_a (k + 1/2) + m_rowC.
  double m_a = 0;
  double m_b = 0;
  double m_c = 0;
  double m_rowC = 0;
  double m_shiftRatio = 0;  // b / a
  std::int32_t m_step = 0;  // the position of a
  std::int32_t m_anchorBits = 0;
  // The rows made once (null: none), over k in [m_madeLeft, m_madeLeft + m_madeWidth).
  GradientRows::Set* m_made = nullptr;
  std::int64_t m_madeLeft = 0;
  std::int32_t m_madeWidth = 0;
  RowPattern m_pattern;
  Waiting m_waiting[8];  // by dither phase
  // Radial, in the box's units and from its first whole pixel (m_originX, m_originY): the row
  // kernels' geometry but for the row's own part, and the focus's row.
  RadialRow m_radial;
  std::int32_t m_originX = 0;
  std::int32_t m_originY = 0;
  double m_leftFraction = 0;  // the box's left edge from m_originX
  double m_topFraction = 0;   // its top edge from m_originY
  double m_width = 1;
  double m_height = 1;
  std::int64_t m_boxColumns = 0;
  std::int64_t m_boxRows = 0;
  const PlacedImage* m_entries = nullptr;
  double m_fy = 0;
  double m_ey = 0;
};

}  // namespace trelm::engine
