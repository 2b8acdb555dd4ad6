#include "engine/text/text_layout.h"

#include <algorithm>

#include "engine/text/character_classes.h"
#include "engine/text/line_breaker.h"
#include "engine/text/script_runs.h"

namespace trelm::engine {
namespace {

// 26.6 fixed point to whole pixels, rounding half up (also for negative values).
std::int64_t ToPixels(std::int64_t fixed) {
  return (fixed + 32) >> 6;
}

}  // namespace

TextLayouter::TextLayouter(FontFallback& fonts) : m_fonts(fonts), m_buffer(hb_buffer_create()) {}

TextLayouter::~TextLayouter() {
  hb_buffer_destroy(m_buffer);
}

TextLayout TextLayouter::LayOut(const StyleFonts& style, std::u16string_view text,
                                const LayoutParams& params) {
  m_style = &style;
  m_params = params;
  m_layout = TextLayout{};
  m_baseline = 0;
  m_lastLine = LineMetrics{};
  if (!style.primary.face) return {};
  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !EndsParagraph(text[i])) continue;
    LayOutParagraph(text.substr(begin, i - begin));
    // CR LF is one break; any other paragraph end is one on its own.
    if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
    begin = i + 1;
  }
  m_layout.blockHeight = ToPixels(m_baseline + m_lastLine.descent);
  TextLayout result = std::move(m_layout);
  m_layout = TextLayout{};
  return result;
}

void TextLayouter::Analyse(std::u16string_view paragraph) {
  const std::size_t n = paragraph.size();
  m_bidi.Set(paragraph, m_params.direction);
  ResolveScripts(paragraph, m_scripts);
  m_breaks.Find(paragraph, m_flags);

  // A font for each grapheme cluster.
  m_fontOf.assign(n, FontRef{});
  FontRef previous;
  for (std::size_t c = 0; c < n;) {
    std::size_t e = c + 1;
    while (e < n && !(m_flags[e] & kClusterStart)) ++e;
    const FontRef font =
        m_fonts.ForCluster(*m_style, paragraph.substr(c, e - c), m_scripts[c], previous);
    std::fill(m_fontOf.begin() + static_cast<std::ptrdiff_t>(c),
              m_fontOf.begin() + static_cast<std::ptrdiff_t>(e), font);
    previous = font;
    c = e;
  }

  // Items of one level, script and font, each shaped with the paragraph as its context.
  const std::vector<std::uint8_t>& levels = m_bidi.Levels();
  m_items.clear();
  m_glyphs.clear();
  for (std::size_t s = 0; s < n;) {
    std::size_t e = s + 1;
    while (e < n && levels[e] == levels[s] && m_scripts[e] == m_scripts[s] &&
           m_fontOf[e] == m_fontOf[s]) {
      ++e;
    }
    Item item;
    item.run = ShapingRun{s, e, m_fontOf[s], m_scripts[s], (levels[s] & 1) != 0};
    item.firstGlyph = m_glyphs.size();
    Shape(m_buffer, paragraph, item.run, m_params.pixelSize, m_glyphs);
    item.endGlyph = m_glyphs.size();
    m_items.push_back(item);
    s = e;
  }

  m_advance.assign(n, 0);
  m_shapedStart.assign(n + 1, 0);
  m_unsafe.assign(n + 1, 0);
  for (const Item& item : m_items) m_shapedStart[item.run.begin] = 1;
  for (const ShapedGlyph& glyph : m_glyphs) {
    if (glyph.cluster >= n) continue;
    m_advance[glyph.cluster] += glyph.advance;
    m_shapedStart[glyph.cluster] = 1;
    if (glyph.unsafeToBreak) m_unsafe[glyph.cluster] = 1;
  }
  m_shapedStart[n] = 1;
}

void TextLayouter::LayOutParagraph(std::u16string_view paragraph) {
  m_line.clear();
  if (paragraph.empty()) {
    PlaceLine(true);
    return;
  }
  Analyse(paragraph);
  const std::size_t n = paragraph.size();

  // Units for the line breaker: grapheme clusters, joined where the shaping joined them.
  std::vector<BreakUnit> units;
  std::vector<std::size_t> unitStart;
  for (std::size_t p = 0; p < n; ++p) {
    if (!(m_flags[p] & kClusterStart) || !m_shapedStart[p]) {
      if (!units.empty()) units.back().advance += m_advance[p];
      continue;
    }
    BreakUnit unit;
    unit.advance = m_advance[p];
    unit.breakAllowed = (m_flags[p] & kBreakAllowed) != 0;
    unit.breakRequired = (m_flags[p] & kBreakRequired) != 0;
    units.push_back(unit);
    unitStart.push_back(p);
  }
  unitStart.push_back(n);
  for (std::size_t u = 0; u < units.size(); ++u) {
    bool space = true;
    std::size_t next = 0;
    for (std::size_t i = unitStart[u]; i < unitStart[u + 1] && space; i = next) {
      space = IsSpace(CodePointAt(paragraph, i, next));
    }
    units[u].space = space;
  }

  const std::vector<BrokenLine> lines =
      BreakLines(units, static_cast<std::int64_t>(m_params.width) * 64);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    BuildLine(paragraph, unitStart[lines[l].first], unitStart[lines[l].inkEnd],
              unitStart[lines[l].end]);
    PlaceLine(l + 1 == lines.size());
  }
}

void TextLayouter::BuildLine(std::u16string_view paragraph, std::size_t begin, std::size_t inkEnd,
                             std::size_t breakEnd) {
  m_line.clear();
  if (inkEnd <= begin) return;
  m_bidi.LineRuns(begin, inkEnd, m_runs);
  for (const VisualRun& run : m_runs) {
    // The items the run overlaps, in logical order; a right-to-left run shows them reversed.
    auto after =
        std::upper_bound(m_items.begin(), m_items.end(), run.begin,
                         [](std::size_t at, const Item& item) { return at < item.run.begin; });
    std::size_t first = static_cast<std::size_t>(after - m_items.begin()) - 1;
    std::size_t last = first;
    while (last + 1 < m_items.size() && m_items[last + 1].run.begin < run.end) ++last;
    for (std::size_t k = 0; k <= last - first; ++k) {
      const Item& item = m_items[run.rightToLeft ? last - k : first + k];
      AppendFragment(paragraph, item, std::max(item.run.begin, run.begin),
                     std::min(item.run.end, run.end), run.rightToLeft, begin, inkEnd, breakEnd);
    }
  }
}

void TextLayouter::AppendFragment(std::u16string_view paragraph, const Item& item,
                                  std::size_t begin, std::size_t end, bool rightToLeft,
                                  std::size_t lineBegin, std::size_t lineInkEnd,
                                  std::size_t lineBreakEnd) {
  if (end <= begin) return;
  const ShapingRun& run = item.run;
  // Where a line break cuts a run at a place the shaping joined across, the piece on this line
  // is shaped again on its own (an Arabic word broken in two takes its forms at the break).
  const bool cutBefore = begin == lineBegin && begin > run.begin && m_unsafe[begin];
  const bool cutAfter = end == lineInkEnd && lineBreakEnd > run.begin && lineBreakEnd < run.end &&
                        m_unsafe[lineBreakEnd];
  const ShapedGlyph* from = nullptr;
  const ShapedGlyph* to = nullptr;
  if (cutBefore || cutAfter) {
    ShapingRun piece = run;
    piece.begin = begin - lineBegin;
    piece.end = end - lineBegin;
    m_reshaped.clear();
    Shape(m_buffer, paragraph.substr(lineBegin, lineBreakEnd - lineBegin), piece,
          m_params.pixelSize, m_reshaped);
    for (ShapedGlyph& glyph : m_reshaped) glyph.cluster += static_cast<std::uint32_t>(lineBegin);
    from = m_reshaped.data();
    to = from + m_reshaped.size();
  } else {
    // The run's glyphs whose clusters lie in [begin, end): clusters rise through a left to
    // right run and fall through a right to left one.
    const ShapedGlyph* first = m_glyphs.data() + item.firstGlyph;
    const ShapedGlyph* last = m_glyphs.data() + item.endGlyph;
    if (!run.rightToLeft) {
      from = std::partition_point(first, last,
                                  [&](const ShapedGlyph& g) { return g.cluster < begin; });
      to = std::partition_point(from, last, [&](const ShapedGlyph& g) { return g.cluster < end; });
    } else {
      from =
          std::partition_point(first, last, [&](const ShapedGlyph& g) { return g.cluster >= end; });
      to = std::partition_point(from, last,
                                [&](const ShapedGlyph& g) { return g.cluster >= begin; });
    }
  }
  const std::size_t start = m_line.size();
  for (const ShapedGlyph* g = from; g != to; ++g) {
    std::size_t next = 0;
    const bool space =
        g->cluster < paragraph.size() && IsSpace(CodePointAt(paragraph, g->cluster, next));
    m_line.push_back(LineGlyph{*g, run.font, space});
  }
  // Whitespace the line rules moved to the other direction shows in that direction's order.
  if (run.rightToLeft != rightToLeft) {
    std::reverse(m_line.begin() + static_cast<std::ptrdiff_t>(start), m_line.end());
  }
}

TextLayouter::LineMetrics TextLayouter::MetricsOf(const FontRef& font) {
  const FontMetrics metrics = font.face->Metrics(m_params.pixelSize);
  return LineMetrics{metrics.ascender, -static_cast<std::int64_t>(metrics.descender),
                     metrics.lineGap};
}

void TextLayouter::PlaceLine(bool lastOfParagraph) {
  // The line is as tall as the tallest of its fonts, the style's own always among them.
  LineMetrics line = MetricsOf(m_style->primary);
  const FontFace* measured[8] = {m_style->primary.face};
  std::size_t measuredCount = 1;
  std::int64_t lineWidth = 0;
  std::int64_t gaps = 0;
  for (const LineGlyph& glyph : m_line) {
    lineWidth += glyph.shaped.advance;
    if (glyph.space) ++gaps;
    if (std::find(measured, measured + measuredCount, glyph.font.face) !=
        measured + measuredCount) {
      continue;
    }
    if (measuredCount < std::size(measured)) measured[measuredCount++] = glyph.font.face;
    const LineMetrics other = MetricsOf(glyph.font);
    line.ascent = std::max(line.ascent, other.ascent);
    line.descent = std::max(line.descent, other.descent);
    line.gap = std::max(line.gap, other.gap);
  }
  if (m_layout.lineCount == 0) {
    m_baseline = line.ascent;
  } else {
    m_baseline += (m_lastLine.descent + m_lastLine.gap + line.ascent) *
                  std::max(m_params.lineSpacingPercent, 10) / 100;
  }
  m_lastLine = line;
  ++m_layout.lineCount;

  // Left and right are the box's sides whatever the direction; a justified paragraph's last
  // line (and a line too wide to stretch) keeps to the paragraph's start side.
  const std::int64_t width = static_cast<std::int64_t>(m_params.width) * 64;
  TextAlign align = m_params.align;
  if (align == TextAlign::kJustify && (lastOfParagraph || lineWidth >= width || gaps == 0)) {
    align = m_bidi.RightToLeft() && !m_line.empty() ? TextAlign::kRight : TextAlign::kLeft;
  }
  std::int64_t pen = 0;
  switch (align) {
    case TextAlign::kCentre:
      pen = (width - lineWidth) / 2;
      break;
    case TextAlign::kRight:
      pen = width - lineWidth;
      break;
    case TextAlign::kLeft:
    case TextAlign::kJustify:
      break;
  }
  // Lines start on whole pixels, so that a text looks the same whichever way it is aligned.
  pen = ToPixels(pen) * 64;
  // Justified lines spread the room left over across their spaces: each gets an equal share,
  // the first `rest` one unit more, so that the room is used up exactly.
  const std::int64_t spare = align == TextAlign::kJustify ? width - lineWidth : 0;
  const std::int64_t share = gaps > 0 ? spare / gaps : 0;
  const std::int64_t rest = gaps > 0 ? spare % gaps : 0;
  std::int64_t gapsSeen = 0;
  for (const LineGlyph& glyph : m_line) {
    if (!glyph.space) {
      m_layout.glyphs.push_back(
          PlacedGlyph{glyph.font.face, glyph.shaped.glyph, glyph.font.synthetic,
                      ToPixels(pen + glyph.shaped.xOffset),
                      ToPixels(m_baseline - glyph.shaped.yOffset), GlyphLookup{}});
    }
    pen += glyph.shaped.advance;
    if (glyph.space && spare > 0) {
      pen += share + (gapsSeen < rest ? 1 : 0);
      ++gapsSeen;
    }
  }
}

}  // namespace trelm::engine
