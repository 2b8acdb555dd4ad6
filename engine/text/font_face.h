// One loaded face: its bytes, the FreeType face that rasterises its glyphs and the HarfBuzz face
// that shapes with it, with a HarfBuzz font per pixel size and a cache of glyph bitmaps by pixel
// size, glyph id and synthetic style.
//
// Outline faces give 8-bit coverage bitmaps. Colour bitmap faces (emoji fonts whose glyphs are
// colour images at fixed sizes, such as Noto Color Emoji's CBDT strikes) give colour bitmaps,
// scaled from the nearest strike to the pixel size asked for.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace trelm::engine {

// Styles made from a face that lacks them: bold by widening the outline, oblique by shearing it.
enum SyntheticStyle : std::uint8_t {
  kSyntheticNone = 0,
  kSyntheticBold = 1,
  kSyntheticOblique = 2,
};

// A glyph image whose top-left pixel lies `left` pixels right of the glyph origin and `top`
// pixels above the baseline, `width` x `rows`, rows contiguous. A coverage bitmap holds one byte
// a pixel (0..255); a colour bitmap four (blue, green, red, alpha, premultiplied).
struct GlyphBitmap {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t rows = 0;
  bool colour = false;
  std::vector<std::uint8_t> pixels;
};

// One glyph of a face's cache: its bitmap (null when FreeType could not make it) and its place in
// the face's list of glyphs by last use.
struct CachedGlyph {
  std::unique_ptr<GlyphBitmap> bitmap;
  std::uint64_t key = 0;
  std::uint64_t draw = 0;  // the draw that used it last
  CachedGlyph* newer = nullptr;
  CachedGlyph* older = nullptr;
};

// What a lookup of one glyph found, kept by whoever draws the glyph again and again (a laid-out
// text): valid while the face's cache has given nothing up since, that is while `generation` is
// the face's. The default is never valid.
struct GlyphLookup {
  CachedGlyph* entry = nullptr;
  std::uint64_t generation = 0;
};

// Vertical metrics at one pixel size, in 26.6 fixed point, descender negative.
struct FontMetrics {
  std::int32_t ascender = 0;
  std::int32_t descender = 0;
  std::int32_t lineGap = 0;
};

class FontFace {
 public:
  // Takes over the reference to `blob` (the face's bytes). Null when they hold no usable face at
  // `index`: neither an outline face nor a colour bitmap face.
  static std::unique_ptr<FontFace> Load(FT_Library library, hb_blob_t* blob, int index);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // The glyph the face maps `c` to (0, the missing glyph, when it has none of its own).
  std::uint32_t GlyphIndex(char32_t c) const;
  bool HasCharacter(char32_t c) const { return GlyphIndex(c) != 0; }
  bool IsBold() const { return m_bold; }
  bool IsItalic() const { return m_italic; }
  bool IsColourBitmap() const { return m_strike >= 0; }

  // Shaping font at `pixelSize`, scaled in 26.6 (kept for the face's life).
  hb_font_t* ShapingFont(std::int32_t pixelSize);
  FontMetrics Metrics(std::int32_t pixelSize);
  // The glyph's bitmap at `pixelSize` with `synthetic` styles, made on first use; null if
  // FreeType cannot make it. `rasterised` counts the bitmaps made. `draw` names the caller's
  // draw (a number that grows from one draw to the next, never 0): the glyphs a draw uses are
  // the last the cache gives up, and are kept beyond its share of the budget while the process
  // holds less than twice the budget (cache_budget.h), so that a text larger than the share
  // is not rasterised again in every frame.
  const GlyphBitmap* Glyph(std::int32_t pixelSize, std::uint32_t glyphId, std::uint8_t synthetic,
                           std::uint64_t draw, std::uint64_t& rasterised) {
    return Entry(pixelSize, glyphId, synthetic, draw, rasterised).bitmap.get();
  }
  // The same, answered from `lookup` without a search of the cache while the cache still holds
  // what it found; `lookup` is brought up to date otherwise. The bitmap stays valid until the
  // next call of either form on this face.
  const GlyphBitmap* Glyph(std::int32_t pixelSize, std::uint32_t glyphId, std::uint8_t synthetic,
                           std::uint64_t draw, GlyphLookup& lookup, std::uint64_t& rasterised) {
    if (lookup.generation != m_generation) {
      lookup.entry = &Entry(pixelSize, glyphId, synthetic, draw, rasterised);
      lookup.generation = m_generation;  // after the search, which may have given glyphs up
    } else {
      Use(*lookup.entry, draw);
    }
    return lookup.entry->bitmap.get();
  }

  // How much synthetic bold widens each glyph at `pixelSize` (and adds to its advance), 26.6.
  static std::int32_t EmboldenStrength(std::int32_t pixelSize) { return pixelSize * 64 / 24; }

 private:
  FontFace() = default;
  std::unique_ptr<GlyphBitmap> Outline(std::int32_t pixelSize, std::uint32_t glyphId,
                                       std::uint8_t synthetic);
  std::unique_ptr<GlyphBitmap> ColourBitmap(std::int32_t pixelSize, std::uint32_t glyphId);
  CachedGlyph& Entry(std::int32_t pixelSize, std::uint32_t glyphId, std::uint8_t synthetic,
                     std::uint64_t draw, std::uint64_t& rasterised);
  // Moves `glyph` to the front of the list by use.
  void Use(CachedGlyph& glyph, std::uint64_t draw) {
    if (glyph.draw == draw) return;  // at the front already, with the draw's other glyphs
    glyph.draw = draw;
    if (&glyph == m_newest) return;
    Unlink(glyph);
    PushNewest(glyph);
  }
  void Unlink(CachedGlyph& glyph);
  void PushNewest(CachedGlyph& glyph);
  // Before the cache grows: gives up what the bounds ask for, oldest first (cache_budget.h).
  void MakeRoom(std::uint64_t draw);
  // Gives up glyphs, oldest first, until the cache holds at most `bytes`; the glyphs of `draw`
  // only when `draw` is 0.
  void GiveUpOldest(std::size_t bytes, std::uint64_t draw);

  hb_blob_t* m_blob = nullptr;
  FT_Face m_ftFace = nullptr;
  hb_face_t* m_hbFace = nullptr;
  bool m_bold = false;
  bool m_italic = false;
  int m_strike = -1;              // colour bitmap faces: the strike the glyphs come from
  std::int32_t m_strikePpem = 0;  // and its size in pixels
  std::map<std::int32_t, hb_font_t*> m_shapingFonts;
  std::int32_t m_ftPixelSize = 0;
  // Key: pixel size in the high 32 bits, the synthetic styles in bits 24 to 31 and the glyph id
  // (below 65536 in every font format) in the low bits. A failed glyph is kept with a null bitmap.
  // The entries stay in place until given up (the list by use links them).
  std::unordered_map<std::uint64_t, CachedGlyph> m_glyphs;
  CachedGlyph* m_newest = nullptr;
  CachedGlyph* m_oldest = nullptr;
  std::size_t m_glyphBytes = 0;
  // Counts the times glyphs were given up (from 1, so that a GlyphLookup's 0 is never current).
  std::uint64_t m_generation = 1;
};

}  // namespace trelm::engine
