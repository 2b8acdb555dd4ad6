// Lays out a page text with one font at one size: hard line breaks, shaping, wrapping at a width
// and horizontal alignment. The result is a list of glyphs with pixel positions relative to the
// left edge of the text and the top of the text block, reusable for every draw of the same text.
#pragma once

#include <hb.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/text/font_face.h"
#include "engine/text/text_renderer.h"

namespace trelm::engine {

struct PlacedGlyph {
  std::uint32_t glyph = 0;
  std::int64_t x = 0;  // glyph origin, pixels right of the text's left edge
  std::int64_t y = 0;  // baseline, pixels below the top of the text block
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
};

// `buffer` is a scratch shaping buffer owned by the caller.
TextLayout LayOutText(FontFace& face, hb_buffer_t* buffer, std::u16string_view text,
                      const LayoutParams& params);

}  // namespace trelm::engine
