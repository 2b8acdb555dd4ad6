// Lays out a page text at one size and width: paragraphs (between hard line breaks), each
// analysed for bidirectional levels, scripts, fonts and break opportunities, shaped run by run,
// broken into lines in logical order, each line reordered for display and aligned. The result
// is a list of glyphs with pixel positions relative to the left edge of the text and the top of
// the text block, reusable for every draw of the same text.
#pragma once

#include <hb.h>
#include <unicode/uscript.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/text/bidi_paragraph.h"
#include "engine/text/font_fallback.h"
#include "engine/text/shaper.h"
#include "engine/text/text_breaks.h"
#include "engine/text/text_renderer.h"

namespace trelm::engine {

struct PlacedGlyph {
  FontFace* face = nullptr;
  std::uint32_t glyph = 0;
  std::uint8_t synthetic = kSyntheticNone;
  std::int64_t x = 0;  // glyph origin, pixels right of the text's left edge
  std::int64_t y = 0;  // baseline, pixels below the top of the text block
  // The glyph's bitmap at the layout's size, as the last draw found it: a warm draw does not
  // search the face's cache.
  GlyphLookup lookup;
};

struct TextLayout {
  std::vector<PlacedGlyph> glyphs;
  std::int32_t lineCount = 0;
  std::int64_t blockHeight = 0;  // pixels from the first line's top to the last line's bottom
};

struct LayoutParams {
  std::int32_t pixelSize = 0;
  std::int32_t width = 0;  // pixels
  TextAlign align = TextAlign::kLeft;
  std::int32_t lineSpacingPercent = 100;
  TextDirection direction = TextDirection::kAuto;
  bool operator==(const LayoutParams& other) const = default;
};

// Lays out texts with one renderer's fonts; keeps its analysers and scratch space between texts.
class TextLayouter {
 public:
  explicit TextLayouter(FontFallback& fonts);
  ~TextLayouter();
  TextLayouter(const TextLayouter&) = delete;
  TextLayouter& operator=(const TextLayouter&) = delete;

  TextLayout LayOut(const StyleFonts& style, std::u16string_view text, const LayoutParams& params);

 private:
  // A run of one embedding level, script and font, shaped; its glyphs are
  // m_glyphs[firstGlyph, endGlyph) in display order.
  struct Item {
    ShapingRun run;
    std::size_t firstGlyph = 0;
    std::size_t endGlyph = 0;
  };
  // A glyph of a line in display order, with what the line needs to know of it.
  struct LineGlyph {
    ShapedGlyph shaped;
    FontRef font;
    bool space = false;
  };
  // Vertical extent of a line, 26.6, descent positive.
  struct LineMetrics {
    std::int64_t ascent = 0;
    std::int64_t descent = 0;
    std::int64_t gap = 0;
  };

  void LayOutParagraph(std::u16string_view paragraph);
  void Analyse(std::u16string_view paragraph);
  void BuildLine(std::u16string_view paragraph, std::size_t begin, std::size_t inkEnd,
                 std::size_t breakEnd);
  void AppendFragment(std::u16string_view paragraph, const Item& item, std::size_t begin,
                      std::size_t end, bool rightToLeft, std::size_t lineBegin,
                      std::size_t lineInkEnd, std::size_t lineBreakEnd);
  void PlaceLine(bool lastOfParagraph);
  LineMetrics MetricsOf(const FontRef& font);

  FontFallback& m_fonts;
  hb_buffer_t* m_buffer = nullptr;
  BidiParagraph m_bidi;
  TextBreaks m_breaks;

  // The text being laid out.
  const StyleFonts* m_style = nullptr;
  LayoutParams m_params;
  TextLayout m_layout;
  std::int64_t m_baseline = 0;  // of the line placed last, 26.6
  LineMetrics m_lastLine;

  // Scratch space of one paragraph, one entry per code unit (m_flags one more).
  std::vector<UScriptCode> m_scripts;
  std::vector<std::uint8_t> m_flags;
  std::vector<FontRef> m_fontOf;
  std::vector<std::int64_t> m_advance;      // of the cluster starting at each code unit
  std::vector<std::uint8_t> m_shapedStart;  // a shaped cluster starts at the code unit
  std::vector<std::uint8_t> m_unsafe;       // breaking before the code unit needs reshaping
  std::vector<Item> m_items;
  std::vector<ShapedGlyph> m_glyphs;
  // Scratch space of one line.
  std::vector<VisualRun> m_runs;
  std::vector<LineGlyph> m_line;
  std::vector<ShapedGlyph> m_reshaped;
};

}  // namespace trelm::engine
