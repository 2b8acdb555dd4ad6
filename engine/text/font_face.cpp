#include "engine/text/font_face.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace trelm::engine {
namespace {

// The glyph cache is emptied when its bitmaps pass this size (a text at many huge sizes).
constexpr std::size_t kGlyphCacheBytes = 64u << 20;
// Font files larger than this are not loaded.
constexpr std::uintmax_t kMaxFontFileBytes = 256u << 20;

}  // namespace

std::unique_ptr<FontFace> FontFace::Load(FT_Library library, const std::string& path, int index) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size <= 0 || static_cast<std::uintmax_t>(size) > kMaxFontFileBytes) return nullptr;
  in.seekg(0, std::ios::beg);
  std::unique_ptr<FontFace> face(new FontFace());
  face->m_bytes.resize(static_cast<std::size_t>(size));
  if (!in.read(reinterpret_cast<char*>(face->m_bytes.data()), size)) return nullptr;

  if (FT_New_Memory_Face(library, face->m_bytes.data(), static_cast<FT_Long>(face->m_bytes.size()),
                         index, &face->m_ftFace) != 0) {
    face->m_ftFace = nullptr;
    return nullptr;
  }
  if (!FT_IS_SCALABLE(face->m_ftFace)) return nullptr;
  face->m_blob = hb_blob_create(reinterpret_cast<const char*>(face->m_bytes.data()),
                                static_cast<unsigned>(face->m_bytes.size()),
                                HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  face->m_hbFace = hb_face_create(face->m_blob, static_cast<unsigned>(index));
  if (hb_face_get_glyph_count(face->m_hbFace) == 0) return nullptr;
  return face;
}

FontFace::~FontFace() {
  for (auto& [size, font] : m_shapingFonts) hb_font_destroy(font);
  if (m_hbFace) hb_face_destroy(m_hbFace);
  if (m_blob) hb_blob_destroy(m_blob);
  if (m_ftFace) FT_Done_Face(m_ftFace);
}

hb_font_t* FontFace::ShapingFont(std::int32_t pixelSize) {
  if (auto it = m_shapingFonts.find(pixelSize); it != m_shapingFonts.end()) return it->second;
  hb_font_t* font = hb_font_create(m_hbFace);
  hb_font_set_scale(font, pixelSize * 64, pixelSize * 64);
  m_shapingFonts.emplace(pixelSize, font);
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

const GlyphBitmap* FontFace::Glyph(std::int32_t pixelSize, std::uint32_t glyphId,
                                   std::uint64_t& rasterised) {
  const std::uint64_t key = (static_cast<std::uint64_t>(pixelSize) << 32) | glyphId;
  if (auto it = m_glyphs.find(key); it != m_glyphs.end()) return it->second.get();
  if (m_glyphBytes > kGlyphCacheBytes) {
    m_glyphs.clear();
    m_glyphBytes = 0;
  }
  std::unique_ptr<GlyphBitmap> bitmap;
  if (m_ftPixelSize != pixelSize) {
    if (FT_Set_Pixel_Sizes(m_ftFace, 0, static_cast<FT_UInt>(pixelSize)) == 0) {
      m_ftPixelSize = pixelSize;
    }
  }
  if (m_ftPixelSize == pixelSize &&
      FT_Load_Glyph(m_ftFace, glyphId, FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP) == 0 &&
      FT_Render_Glyph(m_ftFace->glyph, FT_RENDER_MODE_NORMAL) == 0) {
    const FT_GlyphSlot slot = m_ftFace->glyph;
    const FT_Bitmap& source = slot->bitmap;
    if (source.pixel_mode == FT_PIXEL_MODE_GRAY && source.num_grays == 256) {
      bitmap = std::make_unique<GlyphBitmap>();
      bitmap->left = slot->bitmap_left;
      bitmap->top = slot->bitmap_top;
      bitmap->width = static_cast<std::int32_t>(source.width);
      bitmap->rows = static_cast<std::int32_t>(source.rows);
      bitmap->coverage.resize(static_cast<std::size_t>(source.width) * source.rows);
      for (unsigned row = 0; row < source.rows; ++row) {
        // A negative pitch means the rows are stored bottom-up.
        const std::uint8_t* from =
            source.pitch >= 0 ? source.buffer + static_cast<std::ptrdiff_t>(row) * source.pitch
                              : source.buffer + static_cast<std::ptrdiff_t>(source.rows - 1 - row) *
                                                    -source.pitch;
        if (source.width) {
          std::memcpy(bitmap->coverage.data() + static_cast<std::size_t>(row) * source.width, from,
                      source.width);
        }
      }
      m_glyphBytes += bitmap->coverage.size() + sizeof(GlyphBitmap);
      ++rasterised;
    }
  }
  const GlyphBitmap* result = bitmap.get();
  m_glyphs.emplace(key, std::move(bitmap));
  return result;
}

}  // namespace trelm::engine
