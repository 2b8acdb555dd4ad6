#include "engine/text/text_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <list>
#include <map>
#include <new>
#include <string>
#include <utility>

#include "engine/text/font_face.h"
#include "engine/text/font_lookup.h"
#include "engine/text/text_layout.h"

namespace trelm::engine {
namespace {

// Layouts kept for texts drawn again (each text box of a region draws the same texts frame
// after frame until the host replaces one).
constexpr std::size_t kLayoutCacheEntries = 32;

struct ResolvedStyle {
  FontFace* face = nullptr;
  std::int32_t lineSpacingPercent = 100;
  std::uint32_t shadowArgb = 0;
  std::int32_t shadowDx = 0;  // whole pixels
  std::int32_t shadowDy = 0;
};

// 1/64 pixel to whole pixels, rounding half up.
std::int32_t RoundSixtyFourths(std::int32_t value) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(value) + 32) >> 6);
}

struct LayoutKey {
  std::u16string text;
  FontFace* face = nullptr;
  LayoutParams params;
};

struct LayoutEntry {
  LayoutKey key;
  TextLayout layout;
};

TextAlign AlignFrom(std::int32_t value) {
  switch (value) {
    case 1:
      return TextAlign::kCentre;
    case 2:
      return TextAlign::kRight;
    case 3:
      return TextAlign::kJustify;
    default:
      return TextAlign::kLeft;
  }
}

TextVerticalAlign VerticalAlignFrom(std::int32_t value) {
  switch (value) {
    case 1:
      return TextVerticalAlign::kMiddle;
    case 2:
      return TextVerticalAlign::kBottom;
    default:
      return TextVerticalAlign::kTop;
  }
}

}  // namespace

struct TextRenderer::Impl {
  FT_Library library = nullptr;
  hb_buffer_t* buffer = nullptr;
  TextStyleLookup lookup;
  std::map<std::pair<std::string, int>, std::unique_ptr<FontFace>> faces;
  std::map<std::int32_t, ResolvedStyle> styles;
  std::list<LayoutEntry> layouts;  // most recently used first
  TextRendererStats stats;

  // One page's values.
  std::int32_t width = 0;
  std::int32_t value3204 = 0;
  std::int32_t value3205 = 0;
  std::int32_t value3206 = 0;
  std::u16string text;
  std::int32_t value3202 = 0;
  std::int32_t value3203 = 0;

  Impl() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
    buffer = hb_buffer_create();
  }

  ~Impl() {
    layouts.clear();
    styles.clear();
    faces.clear();  // before the library that made them
    hb_buffer_destroy(buffer);
    if (library) FT_Done_FreeType(library);
  }

  FontFace* FaceFor(const std::string& path, int index) {
    const auto key = std::make_pair(path, index);
    if (auto it = faces.find(key); it != faces.end()) return it->second.get();
    std::unique_ptr<FontFace> face;
    if (library && !path.empty()) {
      face = FontFace::Load(library, path, index);
      ++stats.fontsLoaded;
    }
    // A file that failed is remembered as null and not read again.
    FontFace* result = face.get();
    faces.emplace(key, std::move(face));
    return result;
  }

  const ResolvedStyle& Resolve(std::int32_t styleId) {
    if (auto it = styles.find(styleId); it != styles.end()) return it->second;
    TextLook look;
    if (styleId != 0 && lookup) {
      if (std::optional<TextLook> found = lookup(styleId)) look = std::move(*found);
    }
    if (look.family.empty()) look.family = TextLook{}.family;
    FontFace* face = nullptr;
    if (!look.fontFile.empty()) face = FaceFor(look.fontFile, 0);
    if (!face) {
      const FontLocation location = FindFont(look.family, look.bold, look.italic);
      face = FaceFor(location.path, location.index);
    }
    if (!face) face = FaceFor(FallbackFontPath(look.bold, look.italic), 0);
    const ResolvedStyle resolved{face, look.lineSpacingPercent, look.shadowArgb,
                                 RoundSixtyFourths(look.shadowDx),
                                 RoundSixtyFourths(look.shadowDy)};
    return styles.emplace(styleId, resolved).first->second;
  }

  const TextLayout& LayoutFor(FontFace* face, const LayoutParams& params) {
    for (auto it = layouts.begin(); it != layouts.end(); ++it) {
      const LayoutKey& key = it->key;
      if (key.face == face && key.params.pixelSize == params.pixelSize &&
          key.params.width == params.width && key.params.align == params.align &&
          key.params.lineSpacingPercent == params.lineSpacingPercent && key.text == text) {
        if (it != layouts.begin()) layouts.splice(layouts.begin(), layouts, it);
        return layouts.front().layout;
      }
    }
    LayoutEntry entry{LayoutKey{text, face, params}, LayOutText(*face, buffer, text, params)};
    ++stats.layoutsShaped;
    layouts.push_front(std::move(entry));
    if (layouts.size() > kLayoutCacheEntries) layouts.pop_back();
    return layouts.front().layout;
  }

  void Draw(Canvas& canvas, const RECT& box, const RECT& clip) {
    if (text.empty() || value3202 <= 0 || (static_cast<std::uint32_t>(value3203) >> 24) == 0 ||
        width <= 0 || !canvas.pixels || canvas.width <= 0 || canvas.height <= 0) {
      return;
    }
    // Everything drawn stays inside the box, the clip rectangle and the canvas.
    const std::int64_t clipLeft = std::max<std::int64_t>({box.left, clip.left, 0});
    const std::int64_t clipTop = std::max<std::int64_t>({box.top, clip.top, 0});
    const std::int64_t clipRight = std::min<std::int64_t>({box.right, clip.right, canvas.width});
    const std::int64_t clipBottom =
        std::min<std::int64_t>({box.bottom, clip.bottom, canvas.height});
    if (clipLeft >= clipRight || clipTop >= clipBottom) return;

    const ResolvedStyle& style = Resolve(value3205);
    if (!style.face) return;
    LayoutParams params;
    params.pixelSize = std::min(value3202, kMaxFontSize);
    params.width = width;
    params.align = AlignFrom(value3204);
    params.lineSpacingPercent = style.lineSpacingPercent;
    const TextLayout& layout = LayoutFor(style.face, params);

    const std::int64_t boxHeight = static_cast<std::int64_t>(box.bottom) - box.top;
    std::int64_t top = box.top;
    switch (VerticalAlignFrom(value3206)) {
      case TextVerticalAlign::kMiddle:
        top += (boxHeight - layout.blockHeight) / 2;
        break;
      case TextVerticalAlign::kBottom:
        top += boxHeight - layout.blockHeight;
        break;
      case TextVerticalAlign::kTop:
        break;
    }
    const std::uint32_t argb = static_cast<std::uint32_t>(value3203);
    const Clip area{clipLeft, clipTop, clipRight, clipBottom};
    if ((style.shadowArgb >> 24) != 0) {
      // The shadow fades with the text: its opacity is scaled by the text's.
      const std::uint32_t alpha = (style.shadowArgb >> 24) * (argb >> 24) / 255;
      DrawGlyphs(canvas, *style.face, layout, params.pixelSize,
                 static_cast<std::int64_t>(box.left) + style.shadowDx, top + style.shadowDy,
                 PaintFromArgb((alpha << 24) | (style.shadowArgb & 0xFFFFFF)), area);
    }
    DrawGlyphs(canvas, *style.face, layout, params.pixelSize, box.left, top, PaintFromArgb(argb),
               area);
  }

  struct Clip {
    std::int64_t left, top, right, bottom;
  };

  // Composites the layout's glyphs with their text origin at (left, top), inside `area`.
  void DrawGlyphs(Canvas& canvas, FontFace& face, const TextLayout& layout, std::int32_t pixelSize,
                  std::int64_t left, std::int64_t top, Paint paint, const Clip& area) {
    if (paint.alpha == 0) return;
    for (const PlacedGlyph& placed : layout.glyphs) {
      const GlyphBitmap* bitmap = face.Glyph(pixelSize, placed.glyph, stats.glyphsRasterised);
      if (!bitmap || bitmap->width == 0 || bitmap->rows == 0) continue;
      const std::int64_t x = left + placed.x + bitmap->left;
      const std::int64_t y = top + placed.y - bitmap->top;
      const std::int64_t col0 = std::max<std::int64_t>(0, area.left - x);
      const std::int64_t col1 = std::min<std::int64_t>(bitmap->width, area.right - x);
      const std::int64_t row0 = std::max<std::int64_t>(0, area.top - y);
      const std::int64_t row1 = std::min<std::int64_t>(bitmap->rows, area.bottom - y);
      if (col0 >= col1 || row0 >= row1) continue;
      ++stats.glyphsDrawn;
      for (std::int64_t row = row0; row < row1; ++row) {
        CompositeSpan(canvas, static_cast<std::int32_t>(x + col0),
                      static_cast<std::int32_t>(y + row),
                      bitmap->coverage.data() + row * bitmap->width + col0,
                      static_cast<std::int32_t>(col1 - col0), paint);
      }
    }
  }
};

TextRenderer::TextRenderer() : m_impl(std::make_unique<Impl>()) {}
TextRenderer::~TextRenderer() = default;

void TextRenderer::SetStyleLookup(TextStyleLookup lookup) {
  m_impl->lookup = std::move(lookup);
  m_impl->styles.clear();
  m_impl->layouts.clear();
}

void TextRenderer::Prepare(std::int32_t styleId) {
  try {
    m_impl->Resolve(styleId);
  } catch (...) {
    // Nothing is prepared; the first draw tries again.
  }
}

void TextRenderer::SetWidth(std::int32_t width) {
  m_impl->width = width;
}
void TextRenderer::SetValue3204(std::int32_t value) {
  m_impl->value3204 = value;
}
void TextRenderer::SetValue3205(std::int32_t value) {
  m_impl->value3205 = value;
}
void TextRenderer::SetValue3206(std::int32_t value) {
  m_impl->value3206 = value;
}

HRESULT TextRenderer::SetText(const OLECHAR* text, std::size_t length, std::int32_t value3202,
                              std::int32_t value3203) {
  if (!text) length = 0;
  length = std::min(length, kMaxTextLength);
  try {
    m_impl->text.assign(length, u'\0');
    for (std::size_t i = 0; i < length; ++i) {
      const char16_t c = static_cast<char16_t>(text[i]);
      // A tab is laid out as one space.
      m_impl->text[i] = c == u'\t' ? u' ' : c;
    }
  } catch (const std::bad_alloc&) {
    m_impl->text.clear();
    return E_OUTOFMEMORY;
  }
  m_impl->value3202 = value3202;
  m_impl->value3203 = value3203;
  return S_OK;
}

HRESULT TextRenderer::Render(Canvas& canvas, const RECT& box, const RECT& clip) {
  try {
    m_impl->Draw(canvas, box, clip);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

void TextRenderer::End() {
  m_impl->width = 0;
  m_impl->value3204 = 0;
  m_impl->value3205 = 0;
  m_impl->value3206 = 0;
  m_impl->text.clear();
  m_impl->value3202 = 0;
  m_impl->value3203 = 0;
}

TextRendererStats TextRenderer::Stats() const {
  return m_impl->stats;
}

}  // namespace trelm::engine
