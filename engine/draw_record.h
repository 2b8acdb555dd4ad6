// The record of a draw whose elements are drawn later, a band of rows at a time
// (IRenderEngineBands): each constant-colour fill with its edges sorted as the rasteriser takes
// them, each text with the values and the page text it was given. Everything the caller owns is
// copied, apart from the buffer drawn into, which is the same for all. The record is bounded: an
// element that would take it past kMaxElements or kMaxBytes, or that is drawn into another
// canvas, is refused, and the engine then draws what it holds at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/engine_data.h"
#include "engine/raster/canvas.h"
#include "engine/raster/path.h"
#include "engine/raster/rasterizer.h"
#include "platform/com_types.h"
#include "platform/wide_string.h"

namespace trelm::engine {

// The values of one page's text sequence (the text renderer's inputs).
struct TextValues {
  std::int32_t width = 0;
  std::int32_t value3204 = 0;
  std::int32_t value3205 = 0;
  std::int32_t value3206 = 0;
  std::int32_t value3202 = 0;
  std::int32_t value3203 = 0;
};

struct RecordedElement {
  enum class Kind : std::int32_t { Fill, Text };
  Kind kind = Kind::Fill;
  Canvas canvas;  // with the element's clip
  // The canvas rows the element can write, [rowTop, rowBottom).
  std::int64_t rowTop = 0;
  std::int64_t rowBottom = 0;
  // A fill: its edges in the record, the path's bounds, rule and paint.
  std::size_t firstEdge = 0;
  std::size_t edgeCount = 0;
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  FillRule rule = FillRule::NonZero;
  Paint paint;
  // A text: box and clip in canvas coordinates, its values and its page text in the record.
  RECT box{};
  RECT clip{};
  TextValues values;
  std::size_t firstChar = 0;
  std::size_t charCount = 0;
};

class DrawRecord {
 public:
  static constexpr std::size_t kMaxElements = 4096;
  static constexpr std::size_t kMaxBytes = std::size_t{4} << 20;
  // What Clear keeps allocated for the next draw; more is given back, so that an engine for each
  // of many loaded regions holds little between draws.
  static constexpr std::size_t kKeptBytes = std::size_t{256} << 10;

  // Adds a fill of `path` over `canvas` (with its clip) in `paint`. False, with nothing added,
  // when the record has no room for it; throws std::bad_alloc, with nothing added, when memory
  // runs out.
  bool AddFill(const Canvas& canvas, const Path& path, FillRule rule, Paint paint,
               Rasterizer& rasterizer);
  // Adds a text drawn into `box` clipped to `clip` (canvas coordinates), as AddFill.
  bool AddText(const Canvas& canvas, const RECT& box, const RECT& clip, const TextValues& values,
               WideStringView text);

  const std::vector<RecordedElement>& elements() const { return m_elements; }
  const Edge* edges(const RecordedElement& fill) const { return m_edges.data() + fill.firstEdge; }
  WideStringView text(const RecordedElement& text) const {
    return WideStringView(m_text.data() + text.firstChar, text.charCount);
  }
  bool empty() const { return m_elements.empty(); }

  // Forgets every element.
  void Clear();

 private:
  // Room for an element with `edges` and `chars` over `canvas` (the canvas of all the others).
  bool Room(const Canvas& canvas, std::size_t edges, std::size_t chars) const;

  std::vector<RecordedElement> m_elements;
  std::vector<Edge> m_edges;
  WideString m_text;
  std::vector<Edge> m_sorted;  // scratch of AddFill
};

}  // namespace trelm::engine
