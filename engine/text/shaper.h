// Shaping one run of text (one font, one script, one direction) with HarfBuzz.
#pragma once

#include <hb.h>
#include <unicode/uscript.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/text/font_fallback.h"

namespace trelm::engine {

struct ShapedGlyph {
  std::uint32_t glyph = 0;
  std::uint32_t cluster = 0;  // where the glyph's cluster starts, a code unit of the context text
  std::int32_t advance = 0;   // 26.6 pixels
  std::int32_t xOffset = 0;
  std::int32_t yOffset = 0;    // upwards
  bool unsafeToBreak = false;  // breaking the text before this cluster changes the glyphs
};

struct ShapingRun {
  std::size_t begin = 0;  // the run, in code units of the context text
  std::size_t end = 0;
  FontRef font;
  UScriptCode script = USCRIPT_COMMON;
  bool rightToLeft = false;
};

// Shapes context[run.begin, run.end) at `pixelSize`, the rest of `context` serving as the text
// around it (Arabic joining looks across the run's ends), and appends its glyphs to `glyphs` in
// display order (right to left runs come out reversed). Synthetic bold widens every advance.
void Shape(hb_buffer_t* buffer, std::u16string_view context, const ShapingRun& run,
           std::int32_t pixelSize, std::vector<ShapedGlyph>& glyphs);

}  // namespace trelm::engine
