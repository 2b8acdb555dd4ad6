#include "engine/text/text_layout.h"

#include <algorithm>

#include "engine/text/line_breaker.h"

namespace trelm::engine {
namespace {

// 26.6 fixed point to whole pixels, rounding half up (also for negative values).
std::int64_t ToPixels(std::int64_t fixed) {
  return (fixed + 32) >> 6;
}

struct Cluster {
  unsigned firstGlyph = 0;
  unsigned glyphCount = 0;
};

// Shapes text[begin, end), one line between hard breaks, and appends the lines it wraps to.
void LayOutLine(hb_font_t* font, hb_buffer_t* buffer, std::u16string_view text, std::size_t begin,
                std::size_t end, const LayoutParams& params, std::int64_t lineHeight,
                std::int64_t ascender, TextLayout& layout) {
  std::vector<BreakCluster> breaks;
  std::vector<Cluster> clusters;
  unsigned glyphCount = 0;
  hb_glyph_info_t* infos = nullptr;
  hb_glyph_position_t* positions = nullptr;
  if (end > begin) {
    hb_buffer_clear_contents(buffer);
    // The line is its own context: nothing shapes across a hard line break.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data() + begin),
                        static_cast<int>(end - begin), 0, static_cast<int>(end - begin));
    // Left to right always: the layout does no bidirectional reordering.
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    infos = hb_buffer_get_glyph_infos(buffer, &glyphCount);
    positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    for (unsigned g = 0; g < glyphCount; ++g) {
      if (g == 0 || infos[g].cluster != infos[g - 1].cluster) {
        clusters.push_back(Cluster{g, 0});
        const char16_t first = text[begin + infos[g].cluster];
        breaks.push_back(BreakCluster{0, first == u' '});
      }
      ++clusters.back().glyphCount;
      breaks.back().advance += positions[g].x_advance;
    }
  }

  const std::int64_t width = static_cast<std::int64_t>(params.width) * 64;
  const std::vector<BrokenLine> lines = BreakLines(breaks, width);
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const BrokenLine& line = lines[l];
    const std::int64_t baseline =
        ascender + static_cast<std::int64_t>(layout.lineCount) * lineHeight;
    ++layout.lineCount;
    std::int64_t pen = 0;
    // Justified lines spread the room left over across the spaces between their words; the
    // last line of a paragraph keeps its natural spacing.
    std::int64_t spare = 0;
    std::int64_t gaps = 0;
    switch (params.align) {
      case TextAlign::kCentre:
        pen = (width - line.width) / 2;
        break;
      case TextAlign::kRight:
        pen = width - line.width;
        break;
      case TextAlign::kJustify:
        if (l + 1 < lines.size() && line.width < width) {
          for (std::size_t c = line.first; c < line.inkEnd; ++c) gaps += breaks[c].space ? 1 : 0;
          spare = width - line.width;
        }
        break;
      case TextAlign::kLeft:
        break;
    }
    // Lines start on whole pixels, so that a text looks the same whichever way it is aligned.
    pen = ToPixels(pen) * 64;
    // Each gap gets an equal share; the first `rest` gaps one unit more, so that the spare room
    // is used up exactly.
    const std::int64_t share = gaps > 0 ? spare / gaps : 0;
    const std::int64_t rest = gaps > 0 ? spare % gaps : 0;
    std::int64_t gapsSeen = 0;
    for (std::size_t c = line.first; c < line.inkEnd; ++c) {
      const Cluster& cluster = clusters[c];
      for (unsigned g = cluster.firstGlyph; g < cluster.firstGlyph + cluster.glyphCount; ++g) {
        if (!breaks[c].space) {
          layout.glyphs.push_back(PlacedGlyph{infos[g].codepoint,
                                              ToPixels(pen + positions[g].x_offset),
                                              ToPixels(baseline - positions[g].y_offset)});
        }
        pen += positions[g].x_advance;
      }
      if (breaks[c].space && gaps > 0) {
        pen += share + (gapsSeen < rest ? 1 : 0);
        ++gapsSeen;
      }
    }
  }
}

}  // namespace

TextLayout LayOutText(FontFace& face, hb_buffer_t* buffer, std::u16string_view text,
                      const LayoutParams& params) {
  TextLayout layout;
  hb_font_t* font = face.ShapingFont(params.pixelSize);
  const FontMetrics metrics = face.Metrics(params.pixelSize);
  const std::int64_t natural =
      static_cast<std::int64_t>(metrics.ascender) - metrics.descender + metrics.lineGap;
  const std::int64_t lineHeight = natural * std::max(params.lineSpacingPercent, 10) / 100;

  std::size_t begin = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
    LayOutLine(font, buffer, text, begin, i, params, lineHeight, metrics.ascender, layout);
    // CR LF is one break; a lone CR or LF is one too.
    if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
    begin = i + 1;
  }
  const std::int64_t fixedHeight = static_cast<std::int64_t>(layout.lineCount - 1) * lineHeight +
                                   metrics.ascender - metrics.descender;
  layout.blockHeight = (fixedHeight + 32) >> 6;
  return layout;
}

}  // namespace trelm::engine
