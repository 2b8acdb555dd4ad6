// One loaded font file: its bytes, the FreeType face that rasterises its glyphs and the HarfBuzz
// face that shapes with it, with a HarfBuzz font per pixel size and a cache of glyph bitmaps by
// pixel size and glyph id.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace trelm::engine {

// An 8-bit coverage bitmap, `width` x `rows`, rows contiguous; its top-left pixel lies `left`
// pixels right of the glyph origin and `top` pixels above the baseline.
struct GlyphBitmap {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t rows = 0;
  std::vector<std::uint8_t> coverage;
};

// Vertical metrics at one pixel size, in 26.6 fixed point, descender negative.
struct FontMetrics {
  std::int32_t ascender = 0;
  std::int32_t descender = 0;
  std::int32_t lineGap = 0;
};

class FontFace {
 public:
  // Null when the file cannot be read or holds no usable face.
  static std::unique_ptr<FontFace> Load(FT_Library library, const std::string& path, int index);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // Shaping font at `pixelSize`, scaled in 26.6 (kept for the face's life).
  hb_font_t* ShapingFont(std::int32_t pixelSize);
  FontMetrics Metrics(std::int32_t pixelSize);
  // The glyph's bitmap at `pixelSize`, rasterised on first use; null if FreeType cannot make it.
  // `rasterised` counts the bitmaps made.
  const GlyphBitmap* Glyph(std::int32_t pixelSize, std::uint32_t glyphId,
                           std::uint64_t& rasterised);

 private:
  FontFace() = default;

  std::vector<std::uint8_t> m_bytes;
  FT_Face m_ftFace = nullptr;
  hb_blob_t* m_blob = nullptr;
  hb_face_t* m_hbFace = nullptr;
  std::map<std::int32_t, hb_font_t*> m_shapingFonts;
  std::int32_t m_ftPixelSize = 0;
  // Key: pixel size in the high 32 bits, glyph id in the low. A failed glyph is kept as null.
  std::unordered_map<std::uint64_t, std::unique_ptr<GlyphBitmap>> m_glyphs;
  std::size_t m_glyphBytes = 0;
};

}  // namespace trelm::engine
