#include "engine/text/font_face.h"

#include "engine/text/cache_budget.h"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>

namespace trelm::engine {
namespace {

// A face's glyph cache gives up glyphs when its bitmaps pass this size (a text at many huge
// sizes), or when the glyph caches of the process pass their budget and this one holds more than
// its share; then down to kKeptPart of the bound passed, so that it does not give glyphs up again
// at every glyph it adds.
constexpr std::size_t kGlyphCacheBytes = 64u << 20;
constexpr std::size_t KeptPart(std::size_t bound) {
  return bound / 4 * 3;
}
// The slant of synthetic oblique: x += 0.2126 y (12 degrees), 16.16 fixed point.
constexpr FT_Fixed kObliqueShear = 0x0366A;

std::size_t GlyphBytes(const CachedGlyph& glyph) {
  return glyph.bitmap ? glyph.bitmap->pixels.size() + sizeof(GlyphBitmap) : 0;
}

// Weights of an area resampling from `from` source pixels to `to` target pixels: target pixel t
// covers the source interval [t * from / to, (t + 1) * from / to).
struct Tap {
  std::int32_t first = 0;      // first source pixel
  std::vector<double> weight;  // of source pixels first, first + 1, ...; they sum to 1
};

std::vector<Tap> AreaTaps(std::int32_t from, std::int32_t to) {
  std::vector<Tap> taps(static_cast<std::size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (std::int32_t t = 0; t < to; ++t) {
    const double begin = t * step;
    const double end = std::min<double>(from, (t + 1) * step);
    Tap& tap = taps[static_cast<std::size_t>(t)];
    tap.first = std::min(static_cast<std::int32_t>(begin), from - 1);
    for (std::int32_t s = tap.first; s < from && s < end; ++s) {
      const double overlap = std::min<double>(s + 1, end) - std::max<double>(s, begin);
      if (overlap > 0) tap.weight.push_back(overlap / (end - begin));
    }
    if (tap.weight.empty()) tap.weight.push_back(1.0);
  }
  return taps;
}

// Premultiplied BGRA, `width` x `rows` (rows `pitch` bytes apart), resampled by area to
// `toWidth` x `toRows`. Premultiplied channels average without fringes, and a weighted mean of
// pixels whose colour is at or below their alpha keeps it so.
std::vector<std::uint8_t> ResampleBgra(const std::uint8_t* source, std::int32_t width,
                                       std::int32_t rows, std::ptrdiff_t pitch,
                                       std::int32_t toWidth, std::int32_t toRows) {
  const std::vector<Tap> across = AreaTaps(width, toWidth);
  const std::vector<Tap> down = AreaTaps(rows, toRows);
  std::vector<double> wide(static_cast<std::size_t>(toWidth) * rows * 4, 0.0);
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = source + y * pitch;
    double* out = wide.data() + static_cast<std::size_t>(y) * toWidth * 4;
    for (std::int32_t x = 0; x < toWidth; ++x) {
      const Tap& tap = across[static_cast<std::size_t>(x)];
      for (std::size_t k = 0; k < tap.weight.size(); ++k) {
        const std::uint8_t* p = row + (tap.first + static_cast<std::int32_t>(k)) * 4;
        for (int c = 0; c < 4; ++c) out[x * 4 + c] += tap.weight[k] * p[c];
      }
    }
  }
  std::vector<std::uint8_t> result(static_cast<std::size_t>(toWidth) * toRows * 4);
  for (std::int32_t y = 0; y < toRows; ++y) {
    const Tap& tap = down[static_cast<std::size_t>(y)];
    for (std::int32_t x = 0; x < toWidth; ++x) {
      double sum[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < tap.weight.size(); ++k) {
        const double* p = wide.data() + (static_cast<std::size_t>(tap.first + k) * toWidth + x) * 4;
        for (int c = 0; c < 4; ++c) sum[c] += tap.weight[k] * p[c];
      }
      std::uint8_t* out = result.data() + (static_cast<std::size_t>(y) * toWidth + x) * 4;
      const double alpha = std::clamp(std::floor(sum[3] + 0.5), 0.0, 255.0);
      out[3] = static_cast<std::uint8_t>(alpha);
      for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<std::uint8_t>(std::clamp(std::floor(sum[c] + 0.5), 0.0, alpha));
      }
    }
  }
  return result;
}

// The rows of `source` top first, whatever the sign of its pitch.
const std::uint8_t* RowOf(const FT_Bitmap& source, unsigned row) {
  return source.pitch >= 0
             ? source.buffer + static_cast<std::ptrdiff_t>(row) * source.pitch
             : source.buffer + static_cast<std::ptrdiff_t>(source.rows - 1 - row) * -source.pitch;
}

}  // namespace

std::unique_ptr<FontFace> FontFace::Load(FT_Library library, hb_blob_t* blob, int index) {
  if (!blob) return nullptr;
  std::unique_ptr<FontFace> face;
  try {
    face.reset(new FontFace());
  } catch (...) {
    hb_blob_destroy(blob);  // taken over even when the face cannot be made
    throw;
  }
  GlyphCacheBudget().Join();
  face->m_blob = blob;
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  if (!library || !data || length == 0 || index < 0) return nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data),
                         static_cast<FT_Long>(length), index, &face->m_ftFace) != 0) {
    face->m_ftFace = nullptr;
    return nullptr;
  }
  FT_Face ft = face->m_ftFace;
  if (!FT_IS_SCALABLE(ft)) {
    // Only colour bitmap faces are taken without outlines; their glyphs are scaled from the
    // largest strike.
    if (!FT_HAS_COLOR(ft) || ft->num_fixed_sizes <= 0) return nullptr;
    int best = 0;
    for (int i = 1; i < ft->num_fixed_sizes; ++i) {
      if (ft->available_sizes[i].y_ppem > ft->available_sizes[best].y_ppem) best = i;
    }
    if (FT_Select_Size(ft, best) != 0) return nullptr;
    face->m_strike = best;
    face->m_strikePpem = static_cast<std::int32_t>((ft->available_sizes[best].y_ppem + 32) >> 6);
    if (face->m_strikePpem <= 0) return nullptr;
  }
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
  face->m_bold = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0 || (os2 && os2->usWeightClass >= 600);
  face->m_italic = (ft->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  face->m_hbFace = hb_face_create(blob, static_cast<unsigned>(index));
  if (hb_face_get_glyph_count(face->m_hbFace) == 0) return nullptr;
  return face;
}

FontFace::~FontFace() {
  m_glyphs.clear();
  m_newest = m_oldest = nullptr;
  GlyphCacheBudget().Leave(m_glyphBytes);
  for (auto& [size, font] : m_shapingFonts) hb_font_destroy(font);
  if (m_hbFace) hb_face_destroy(m_hbFace);
  if (m_ftFace) FT_Done_Face(m_ftFace);
  hb_blob_destroy(m_blob);  // after the faces that read it
}

std::uint32_t FontFace::GlyphIndex(char32_t c) const {
  return FT_Get_Char_Index(m_ftFace, static_cast<FT_ULong>(c));
}

hb_font_t* FontFace::ShapingFont(std::int32_t pixelSize) {
  if (auto it = m_shapingFonts.find(pixelSize); it != m_shapingFonts.end()) return it->second;
  // The entry first: once the font is made nothing can throw, and the face owns it.
  hb_font_t*& font = m_shapingFonts.emplace(pixelSize, nullptr).first->second;
  font = hb_font_create(m_hbFace);
  hb_font_set_scale(font, pixelSize * 64, pixelSize * 64);
  return font;
}

FontMetrics FontFace::Metrics(std::int32_t pixelSize) {
  hb_font_extents_t extents{};
  hb_font_get_h_extents(ShapingFont(pixelSize), &extents);
  FontMetrics metrics{extents.ascender, extents.descender, extents.line_gap};
  if (metrics.ascender - metrics.descender <= 0) {
    // A font without usable vertical metrics: lay it out on its em box.
    metrics = FontMetrics{pixelSize * 64 * 4 / 5, -(pixelSize * 64 / 5), 0};
  }
  return metrics;
}

CachedGlyph& FontFace::Entry(std::int32_t pixelSize, std::uint32_t glyphId, std::uint8_t synthetic,
                             std::uint64_t draw, std::uint64_t& rasterised) {
  if (IsColourBitmap()) synthetic = kSyntheticNone;  // images are neither widened nor sheared
  const std::uint64_t key = (static_cast<std::uint64_t>(pixelSize) << 32) |
                            (static_cast<std::uint64_t>(synthetic) << 24) | (glyphId & 0xFFFFFF);
  if (auto it = m_glyphs.find(key); it != m_glyphs.end()) {
    Use(it->second, draw);
    return it->second;
  }
  MakeRoom(draw);
  std::unique_ptr<GlyphBitmap> bitmap =
      IsColourBitmap() ? ColourBitmap(pixelSize, glyphId) : Outline(pixelSize, glyphId, synthetic);
  CachedGlyph& glyph = m_glyphs.try_emplace(key).first->second;
  glyph.bitmap = std::move(bitmap);
  glyph.key = key;
  glyph.draw = draw;
  PushNewest(glyph);
  if (const std::size_t bytes = GlyphBytes(glyph); bytes != 0) {
    m_glyphBytes += bytes;
    GlyphCacheBudget().Add(bytes);
    ++rasterised;
  }
  return glyph;
}

void FontFace::Unlink(CachedGlyph& glyph) {
  (glyph.newer ? glyph.newer->older : m_newest) = glyph.older;
  (glyph.older ? glyph.older->newer : m_oldest) = glyph.newer;
  glyph.newer = glyph.older = nullptr;
}

void FontFace::PushNewest(CachedGlyph& glyph) {
  glyph.older = m_newest;
  (m_newest ? m_newest->newer : m_oldest) = &glyph;
  m_newest = &glyph;
}

void FontFace::MakeRoom(std::uint64_t draw) {
  if (m_glyphBytes > kGlyphCacheBytes) {
    // A face's own bound holds for every draw, the glyphs it uses too: each is drawn before the
    // next one is asked for.
    GiveUpOldest(KeptPart(kGlyphCacheBytes), 0);
    return;
  }
  CacheBudget& budget = GlyphCacheBudget();
  if (!budget.OverShare(m_glyphBytes)) return;
  const std::size_t share = budget.Share();
  GiveUpOldest(KeptPart(share), draw);
  // What the draw uses is given up too once the process holds twice the budget.
  if (m_glyphBytes > share && budget.Held() > 2 * budget.bytes()) GiveUpOldest(KeptPart(share), 0);
}

void FontFace::GiveUpOldest(std::size_t bytes, std::uint64_t draw) {
  std::size_t freed = 0;
  bool gaveUp = false;
  while (m_glyphBytes - freed > bytes && m_oldest && (draw == 0 || m_oldest->draw != draw)) {
    CachedGlyph& oldest = *m_oldest;
    freed += GlyphBytes(oldest);
    Unlink(oldest);
    m_glyphs.erase(oldest.key);
    gaveUp = true;
  }
  if (!gaveUp) return;
  m_glyphBytes -= freed;
  GlyphCacheBudget().Remove(freed);
  ++m_generation;  // what lookups kept may point into the glyphs just given up
}

std::unique_ptr<GlyphBitmap> FontFace::Outline(std::int32_t pixelSize, std::uint32_t glyphId,
                                               std::uint8_t synthetic) {
  if (m_ftPixelSize != pixelSize) {
    if (FT_Set_Pixel_Sizes(m_ftFace, 0, static_cast<FT_UInt>(pixelSize)) != 0) return nullptr;
    m_ftPixelSize = pixelSize;
  }
  if (FT_Load_Glyph(m_ftFace, glyphId, FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP) != 0) {
    return nullptr;
  }
  const FT_GlyphSlot slot = m_ftFace->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (synthetic & kSyntheticBold) {
      const FT_Pos strength = EmboldenStrength(pixelSize);
      FT_Outline_EmboldenXY(&slot->outline, strength, strength);
    }
    if (synthetic & kSyntheticOblique) {
      FT_Matrix shear{0x10000, kObliqueShear, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
  const FT_Bitmap& source = slot->bitmap;
  if (source.pixel_mode != FT_PIXEL_MODE_GRAY || source.num_grays != 256) return nullptr;
  auto bitmap = std::make_unique<GlyphBitmap>();
  bitmap->left = slot->bitmap_left;
  bitmap->top = slot->bitmap_top;
  bitmap->width = static_cast<std::int32_t>(source.width);
  bitmap->rows = static_cast<std::int32_t>(source.rows);
  bitmap->pixels.resize(static_cast<std::size_t>(source.width) * source.rows);
  for (unsigned row = 0; row < source.rows && source.width; ++row) {
    std::memcpy(bitmap->pixels.data() + static_cast<std::size_t>(row) * source.width,
                RowOf(source, row), source.width);
  }
  return bitmap;
}

std::unique_ptr<GlyphBitmap> FontFace::ColourBitmap(std::int32_t pixelSize, std::uint32_t glyphId) {
  if (FT_Load_Glyph(m_ftFace, glyphId, FT_LOAD_COLOR) != 0) return nullptr;
  const FT_GlyphSlot slot = m_ftFace->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
    return nullptr;
  }
  const FT_Bitmap& source = slot->bitmap;
  if (source.pixel_mode != FT_PIXEL_MODE_BGRA) return nullptr;
  auto bitmap = std::make_unique<GlyphBitmap>();
  bitmap->colour = true;
  if (source.width == 0 || source.rows == 0) return bitmap;
  // The strike's image scaled by pixelSize / strike size, its placement with it.
  const double scale = static_cast<double>(pixelSize) / m_strikePpem;
  const auto scaled = [scale](double v) {
    return static_cast<std::int32_t>(std::lround(v * scale));
  };
  bitmap->width = std::max(1, scaled(source.width));
  bitmap->rows = std::max(1, scaled(source.rows));
  bitmap->left = scaled(slot->bitmap_left);
  bitmap->top = scaled(slot->bitmap_top);
  // Rows run top to bottom `pitch` bytes apart, whichever way they are stored.
  bitmap->pixels = ResampleBgra(RowOf(source, 0), static_cast<std::int32_t>(source.width),
                                static_cast<std::int32_t>(source.rows), source.pitch, bitmap->width,
                                bitmap->rows);
  return bitmap;
}

}  // namespace trelm::engine
