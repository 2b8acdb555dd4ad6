// Text of the reference render engine: collects the values of one page's text sequence and draws
// the page text into the canvas on RenderText.
//
// The engine forwards its text operations one to one, in the order the system calls them:
//   SetTextWidth(w)        -> SetWidth(w)
//   SetTextValue3204(v)    -> SetValue3204(v)
//   SetTextValue3205(v)    -> SetValue3205(v)
//   SetTextValue3206(v)    -> SetValue3206(v)
//   SetText(t, v02, v03)   -> SetText(t, SysStringLen(t), v02, v03)   (the text is copied)
//   RenderText(d, box, c, buffer, bytes)
//                          -> Render(canvas over buffer, *box, *c)
//   EndText()              -> End()
//
// What the paragraph values mean:
//   value3202            font size in pixels (the em size). 0 or negative: nothing is drawn;
//                        sizes above kMaxFontSize are drawn at kMaxFontSize.
//   value3203            text colour 0xAARRGGBB, AA the opacity (0xFF opaque, 0 invisible).
//   value3204            horizontal alignment in the box: 0 left, 1 centre, 2 right, 3 justified
//                        (every wrapped line stretched to the box width at its spaces; the last
//                        line of a paragraph keeps to its start side). Any other value: left.
//   triple3205 (first)   text style id, looked up through the style lookup (font family, bold,
//                        italic, line spacing, direction, shadow). 0, or an id the lookup does not
//                        know: the default style (DejaVu Sans, regular, line spacing 100 %, no
//                        shadow).
//   triple3206 (third)   vertical alignment of the text block in the box: 0 top, 1 middle,
//                        2 bottom. Any other value: top.
//
// Layout: the text is laid out at the width SetWidth gave (the box width), from the box's top
// edge, each line aligned inside [box.left, box.left + width). CR LF, a lone CR, a lone LF, NEL
// and the line and paragraph separators end a paragraph. Each paragraph takes its direction from
// its first strong character (or from the style), is broken into lines where UAX #14 allows
// (a word wider than the width between grapheme clusters), and each line is shown in the order
// of the Unicode Bidirectional Algorithm. Runs of one script, direction and font are shaped
// with HarfBuzz. Left, centre and right are the box's sides and centre whatever the direction;
// the last line of a justified paragraph keeps to the paragraph's start side (the left for
// left-to-right text, the right for right-to-left). Nothing is drawn outside the box, the clip
// rectangle or the canvas.
//
// Fonts: the style's font first; a character it lacks is drawn by a fallback font (our list of
// preferred families per script, then the system's choice; font_fallback.h); a character no
// font has draws as the style font's missing-glyph box. Emoji are drawn in colour from the
// colour emoji font. A family without the bold or italic face asked for is emboldened or
// slanted. Fonts are loaded once for the renderer's life; glyph bitmaps are cached per face,
// size, glyph and synthetic style, so that drawing the same text again rasterises nothing.
// Prepare() loads a style's font ahead of the first draw.
//
// A style's shadow is drawn by the renderer under the text, inside the same box and clip, its
// opacity scaled by the text's.
//
// Threads: one renderer per engine instance; a renderer is not to be used from two threads at
// once. Renderers on different threads are independent (the process-wide font lookup they share
// is guarded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/raster/canvas.h"
#include "platform/com_types.h"

namespace trelm::engine {

// What a text style gives the renderer. The engine maps its own style records onto this.
enum class TextDirection : std::int32_t { kAuto = 0, kLeftToRight = 1, kRightToLeft = 2 };

struct TextLook {
  // Font family (UTF-8) as the font configuration knows it; empty: the default family.
  std::string family = "DejaVu Sans";
  // A font file to use instead of looking the family up (empty: look the family up).
  std::string fontFile;
  bool bold = false;
  bool italic = false;
  // Distance between baselines as a percentage of the font's own line height (ascender minus
  // descender plus line gap). Values below 10 count as 10.
  std::int32_t lineSpacingPercent = 100;
  // The base direction of each paragraph; kAuto: that of its first strong character (left to
  // right when it has none).
  TextDirection direction = TextDirection::kAuto;
  // A shadow drawn under the text in this colour (0xAARRGGBB; 0: no shadow), offset by shadowDx
  // to the right and shadowDy downwards, in 1/64 pixel (rounded to whole pixels).
  std::uint32_t shadowArgb = 0;
  std::int32_t shadowDx = 0;
  std::int32_t shadowDy = 0;
};

// Style id (the first value of triple3205) to look; no value: the default style.
using TextStyleLookup = std::function<std::optional<TextLook>(std::int32_t styleId)>;

enum class TextAlign : std::int32_t { kLeft = 0, kCentre = 1, kRight = 2, kJustify = 3 };
enum class TextVerticalAlign : std::int32_t { kTop = 0, kMiddle = 1, kBottom = 2 };

// Counters for tests and benchmarks.
struct TextRendererStats {
  std::uint64_t glyphsRasterised = 0;  // glyph bitmaps made (cache misses)
  std::uint64_t glyphsDrawn = 0;       // glyph bitmaps composited
  std::uint64_t fontsLoaded = 0;       // font files opened
  std::uint64_t layoutsShaped = 0;     // texts shaped and broken into lines (layout cache misses)
};

class TextRenderer {
 public:
  static constexpr std::int32_t kMaxFontSize = 1024;
  static constexpr std::size_t kMaxTextLength = std::size_t{1} << 20;

  TextRenderer();
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // Styles for SetValue3205; without a lookup every id draws the default style.
  void SetStyleLookup(TextStyleLookup lookup);
  // Loads the font of a style now, so that the first draw with it loads nothing.
  void Prepare(std::int32_t styleId);

  // The values of one page's text sequence.
  void SetWidth(std::int32_t width);
  void SetValue3204(std::int32_t value);
  void SetValue3205(std::int32_t value);
  void SetValue3206(std::int32_t value);
  // Copies `length` UTF-16 code units of `text` (null with length 0 is an empty text); a text
  // longer than kMaxTextLength code units is cut there. An unpaired surrogate is kept as
  // U+FFFD, a tab as a space.
  // Returns E_OUTOFMEMORY if the copy cannot be made, else S_OK.
  HRESULT SetText(const OLECHAR* text, std::size_t length, std::int32_t value3202,
                  std::int32_t value3203);

  // Draws the collected text into `canvas` inside `box`, clipped to `clip` and to the canvas.
  // `inked`, when given, receives the smallest rectangle holding every pixel drawn (left = right
  // when nothing was). Returns S_OK (also when there is nothing to draw), E_OUTOFMEMORY when
  // memory runs out.
  HRESULT Render(Canvas& canvas, const RECT& box, const RECT& clip, RECT* inked = nullptr);

  // Forgets the collected values (the caches stay).
  void End();

  TextRendererStats Stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace trelm::engine
