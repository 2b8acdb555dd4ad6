#include "engine/text/text_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/text/cache_budget.h"
#include "engine/text/font_face.h"
#include "engine/text/font_fallback.h"
#include "engine/text/text_layout.h"

namespace trelm::engine {
namespace {

// Layouts kept for texts drawn again (each text box of a region draws the same texts frame
// after frame until the host replaces one): at most this many, holding at most kLayoutBytes
// of glyphs and texts between them (a few very long texts do not hold on to memory without
// bound). A region draws all its texts in every frame, so the least recently used layout is the
// one drawn longest ago: the bound must hold every text a region shows, or each frame would
// shape them all again. The renderers of the process share a budget besides (cache_budget.h):
// past it, a renderer holding more than its share gives up its oldest layouts.
constexpr std::size_t kLayoutCacheEntries = 4096;
constexpr std::size_t kLayoutBytes = std::size_t{64} << 20;

struct ResolvedStyle {
  StyleFonts fonts;
  std::int32_t lineSpacingPercent = 100;
  TextDirection direction = TextDirection::kAuto;
  std::uint32_t shadowArgb = 0;
  std::int32_t shadowDx = 0;  // whole pixels
  std::int32_t shadowDy = 0;
};

// 1/64 pixel to whole pixels, rounding half up.
std::int32_t RoundSixtyFourths(std::int32_t value) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(value) + 32) >> 6);
}

struct LayoutEntry {
  std::u16string text;
  const ResolvedStyle* style = nullptr;
  LayoutParams params;
  std::size_t hash = 0;
  TextLayout layout;

  std::size_t Bytes() const {
    return layout.glyphs.size() * sizeof(PlacedGlyph) + text.size() * sizeof(char16_t);
  }
};

std::size_t LayoutHash(std::u16string_view text, const ResolvedStyle* style,
                       const LayoutParams& params) {
  std::size_t hash = std::hash<std::u16string_view>{}(text);
  for (const std::size_t value :
       {std::hash<const void*>{}(style), static_cast<std::size_t>(params.pixelSize),
        static_cast<std::size_t>(params.width), static_cast<std::size_t>(params.align),
        static_cast<std::size_t>(params.lineSpacingPercent),
        static_cast<std::size_t>(params.direction)}) {
    hash ^= value + 0x9E3779B9u + (hash << 6) + (hash >> 2);
  }
  return hash;
}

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

struct Area {
  std::int64_t left, top, right, bottom;
};

}  // namespace

// The FreeType library a renderer's faces are made with. Declared before them, it is freed after
// them, also when the renderer's constructor throws.
struct FreeTypeLibrary {
  FT_Library handle = nullptr;
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
  }
  ~FreeTypeLibrary() {
    if (handle) FT_Done_FreeType(handle);
  }
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
};

struct TextRenderer::Impl {
  FreeTypeLibrary library;
  TextRendererStats stats;
  std::unique_ptr<FontFallback> fonts;
  std::unique_ptr<TextLayouter> layouter;
  TextStyleLookup lookup;
  std::map<std::int32_t, ResolvedStyle> styles;
  std::uint32_t nextSlot = 0;
  std::list<LayoutEntry> layouts;  // most recently used first
  std::unordered_multimap<std::size_t, std::list<LayoutEntry>::iterator> layoutIndex;  // by hash
  std::size_t layoutBytes = 0;
  std::vector<std::uint8_t> alphaRow;  // a colour glyph's row of alpha, for its shadow
  std::uint64_t draws = 0;             // the draws so far: the faces keep a draw's glyphs together

  // One page's values.
  std::int32_t width = 0;
  std::int32_t value3204 = 0;
  std::int32_t value3205 = 0;
  std::int32_t value3206 = 0;
  std::u16string text;
  std::int32_t value3202 = 0;
  std::int32_t value3203 = 0;

  Impl() {
    fonts = std::make_unique<FontFallback>(library.handle, stats.fontsLoaded);
    layouter = std::make_unique<TextLayouter>(*fonts);
    LayoutCacheBudget().Join();  // last, so that a constructor that throws has not joined
  }

  ~Impl() {
    ForgetLayouts();
    styles.clear();
    layouter.reset();
    fonts.reset();                 // the faces; the library that made them goes after
    LayoutCacheBudget().Leave(0);  // ForgetLayouts gave back what the layouts held
  }

  const ResolvedStyle& Resolve(std::int32_t styleId) {
    if (auto it = styles.find(styleId); it != styles.end()) return it->second;
    TextLook look;
    if (styleId != 0 && lookup) {
      if (std::optional<TextLook> found = lookup(styleId)) look = std::move(*found);
    }
    ResolvedStyle resolved;
    resolved.fonts = fonts->ForLook(look, nextSlot++);
    resolved.lineSpacingPercent = look.lineSpacingPercent;
    resolved.direction = look.direction;
    resolved.shadowArgb = look.shadowArgb;
    resolved.shadowDx = RoundSixtyFourths(look.shadowDx);
    resolved.shadowDy = RoundSixtyFourths(look.shadowDy);
    return styles.emplace(styleId, std::move(resolved)).first->second;
  }

  TextLayout& LayoutFor(const ResolvedStyle& style, const LayoutParams& params) {
    const std::size_t hash = LayoutHash(text, &style, params);
    const auto [first, last] = layoutIndex.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      const std::list<LayoutEntry>::iterator entry = it->second;
      if (entry->style == &style && entry->params == params && entry->text == text) {
        layouts.splice(layouts.begin(), layouts, entry);
        return entry->layout;
      }
    }
    LayoutEntry made{text, &style, params, hash, layouter->LayOut(style.fonts, text, params)};
    ++stats.layoutsShaped;
    layouts.push_front(std::move(made));
    try {
      layoutIndex.emplace(hash, layouts.begin());
    } catch (...) {
      layouts.pop_front();
      throw;
    }
    layoutBytes += layouts.front().Bytes();
    LayoutCacheBudget().Add(layouts.front().Bytes());
    while (layouts.size() > 1 &&
           (layouts.size() > kLayoutCacheEntries || layoutBytes > kLayoutBytes ||
            LayoutCacheBudget().OverShare(layoutBytes))) {
      const std::list<LayoutEntry>::iterator oldest = std::prev(layouts.end());
      const auto [from, to] = layoutIndex.equal_range(oldest->hash);
      for (auto it = from; it != to; ++it) {
        if (it->second == oldest) {
          layoutIndex.erase(it);
          break;
        }
      }
      layoutBytes -= oldest->Bytes();
      LayoutCacheBudget().Remove(oldest->Bytes());
      layouts.pop_back();
    }
    return layouts.front().layout;
  }

  void ForgetLayouts() {
    layoutIndex.clear();
    layouts.clear();
    LayoutCacheBudget().Remove(layoutBytes);
    layoutBytes = 0;
  }

  void Draw(Canvas& canvas, const RECT& box, const RECT& clip, Area& inked) {
    if (text.empty() || value3202 <= 0 || (static_cast<std::uint32_t>(value3203) >> 24) == 0 ||
        width <= 0 || !canvas.pixels || canvas.width <= 0 || canvas.height <= 0) {
      return;
    }
    // Everything drawn, the shadow too, stays inside the box, the clip rectangle and the canvas.
    const Area area{std::max<std::int64_t>({box.left, clip.left, 0}),
                    std::max<std::int64_t>({box.top, clip.top, 0}),
                    std::min<std::int64_t>({box.right, clip.right, canvas.width}),
                    std::min<std::int64_t>({box.bottom, clip.bottom, canvas.height})};
    if (area.left >= area.right || area.top >= area.bottom) return;

    const ResolvedStyle& style = Resolve(value3205);
    if (!style.fonts.primary.face) return;
    LayoutParams params;
    params.pixelSize = std::min(value3202, kMaxFontSize);
    params.width = width;
    params.align = AlignFrom(value3204);
    params.lineSpacingPercent = style.lineSpacingPercent;
    params.direction = style.direction;
    TextLayout& layout = LayoutFor(style, params);
    const std::uint64_t draw = ++draws;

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
    if ((style.shadowArgb >> 24) != 0) {
      // The shadow fades with the text: its opacity is scaled by the text's.
      const std::uint32_t alpha = (style.shadowArgb >> 24) * (argb >> 24) / 255;
      DrawGlyphs(canvas, layout, params.pixelSize,
                 static_cast<std::int64_t>(box.left) + style.shadowDx, top + style.shadowDy,
                 PaintFromArgb((alpha << 24) | (style.shadowArgb & 0xFFFFFF)), true, area, inked,
                 draw);
    }
    DrawGlyphs(canvas, layout, params.pixelSize, box.left, top, PaintFromArgb(argb), false, area,
               inked, draw);
  }

  // Composites the layout's glyphs with their text origin at (left, top), inside `area`. A
  // shadow draws colour glyphs in the paint too, by their alpha; the text draws them in their
  // own colours at the paint's opacity. `draw` tells the faces which glyphs this draw uses.
  void DrawGlyphs(Canvas& canvas, TextLayout& layout, std::int32_t pixelSize, std::int64_t left,
                  std::int64_t top, Paint paint, bool shadow, const Area& area, Area& inked,
                  std::uint64_t draw) {
    if (paint.alpha == 0) return;
    for (PlacedGlyph& placed : layout.glyphs) {
      const GlyphBitmap* bitmap = placed.face->Glyph(pixelSize, placed.glyph, placed.synthetic,
                                                     draw, placed.lookup, stats.glyphsRasterised);
      if (!bitmap || bitmap->width == 0 || bitmap->rows == 0) continue;
      const std::int64_t x = left + placed.x + bitmap->left;
      const std::int64_t y = top + placed.y - bitmap->top;
      const std::int64_t col0 = std::max<std::int64_t>(0, area.left - x);
      const std::int64_t col1 = std::min<std::int64_t>(bitmap->width, area.right - x);
      const std::int64_t row0 = std::max<std::int64_t>(0, area.top - y);
      const std::int64_t row1 = std::min<std::int64_t>(bitmap->rows, area.bottom - y);
      if (col0 >= col1 || row0 >= row1) continue;
      ++stats.glyphsDrawn;
      inked.left = std::min(inked.left, x + col0);
      inked.top = std::min(inked.top, y + row0);
      inked.right = std::max(inked.right, x + col1);
      inked.bottom = std::max(inked.bottom, y + row1);
      const auto count = static_cast<std::int32_t>(col1 - col0);
      const auto cx = static_cast<std::int32_t>(x + col0);
      if (!bitmap->colour) {
        // The glyph's rows inside the area in one call.
        CompositeCoverageBlock(canvas, cx, static_cast<std::int32_t>(y + row0),
                               bitmap->pixels.data() + row0 * bitmap->width + col0, bitmap->width,
                               count, static_cast<std::int32_t>(row1 - row0), paint);
        continue;
      }
      for (std::int64_t row = row0; row < row1; ++row) {
        const auto cy = static_cast<std::int32_t>(y + row);
        const std::uint8_t* bgra = bitmap->pixels.data() + (row * bitmap->width + col0) * 4;
        if (!shadow) {
          CompositeColourSpan(canvas, cx, cy, bgra, count, paint.alpha);
          continue;
        }
        alphaRow.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) alphaRow[i] = bgra[i * 4 + 3];
        CompositeSpan(canvas, cx, cy, alphaRow.data(), count, paint);
      }
    }
  }
};

TextRenderer::TextRenderer() : m_impl(std::make_unique<Impl>()) {}
TextRenderer::~TextRenderer() = default;

void TextRenderer::SetStyleLookup(TextStyleLookup lookup) {
  m_impl->lookup = std::move(lookup);
  m_impl->ForgetLayouts();
  m_impl->styles.clear();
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
    std::u16string& kept = m_impl->text;
    kept.assign(length, u'\0');
    for (std::size_t i = 0; i < length; ++i) {
      const char16_t c = static_cast<char16_t>(text[i]);
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length &&
          static_cast<char16_t>(text[i + 1]) >= 0xDC00 &&
          static_cast<char16_t>(text[i + 1]) <= 0xDFFF) {
        kept[i] = c;
        kept[i + 1] = static_cast<char16_t>(text[i + 1]);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        kept[i] = u'\uFFFD';  // an unpaired surrogate
      } else {
        kept[i] = c == u'\t' ? u' ' : c;  // a tab is laid out as one space
      }
    }
  } catch (const std::bad_alloc&) {
    m_impl->text.clear();
    return E_OUTOFMEMORY;
  }
  m_impl->value3202 = value3202;
  m_impl->value3203 = value3203;
  return S_OK;
}

HRESULT TextRenderer::Render(Canvas& canvas, const RECT& box, const RECT& clip, RECT* inked) {
  Area drawn{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  HRESULT result = S_OK;
  try {
    m_impl->Draw(canvas, box, clip, drawn);
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  } catch (...) {
    result = E_FAIL;
  }
  if (inked) {
    // Inside the canvas, so within 32 bits.
    *inked = drawn.left < drawn.right
                 ? RECT{static_cast<LONG>(drawn.left), static_cast<LONG>(drawn.top),
                        static_cast<LONG>(drawn.right), static_cast<LONG>(drawn.bottom)}
                 : RECT{0, 0, 0, 0};
  }
  return result;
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
