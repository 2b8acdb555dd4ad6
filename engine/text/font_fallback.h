// The fonts a renderer draws with, and which of them draws each grapheme cluster.
//
// A text style's own font comes first: the font file it names, else its family (the default
// family, DejaVu Sans, from the same files on every platform; other families through the font
// system), else the default family. A cluster that font lacks is drawn by the first font that
// has all of it, tried in this order:
//   - for emoji (emoji presentation, or an emoji variation selector): the colour emoji families;
//   - the style's own font;
//   - the preferred families of the cluster's script (preferred_families.h), then, for
//     characters of no script of their own, the symbol families;
//   - the system's own choice of fonts holding the character (font_lookup.h).
// A cluster no font has is drawn with the style's own font, as its missing-glyph box. Spaces,
// digits and punctuation stay in the font of the cluster before them when it has them, so that
// they match the text around them.
//
// A family the style asks for in bold or italic that has no such face is drawn with its regular
// face emboldened or slanted (FontRef::synthetic). Every answer is kept for the renderer's life;
// a face file is loaded once, at most kMaxFaces of them.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <unicode/uscript.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/text/font_face.h"
#include "engine/text/font_lookup.h"
#include "engine/text/text_renderer.h"

namespace trelm::engine {

// A face as a text draws with it: the face and the synthetic styles its glyphs get.
struct FontRef {
  FontFace* face = nullptr;
  std::uint8_t synthetic = kSyntheticNone;
  bool operator==(const FontRef& other) const = default;
};

// What a text style draws with: its own font and what it asks of the fallback fonts.
struct StyleFonts {
  FontRef primary;
  std::string family;
  bool bold = false;
  bool italic = false;
  std::uint32_t slot = 0;  // tells the styles apart in the fallback answers
};

// True for the name the default family goes by ("DejaVu Sans", in any case).
bool IsDefaultFamily(std::string_view family);

class FontFallback {
 public:
  static constexpr std::size_t kMaxFaces = 64;

  FontFallback(FT_Library library, std::uint64_t& fontsLoaded);
  FontFallback(const FontFallback&) = delete;
  FontFallback& operator=(const FontFallback&) = delete;

  // The style's fonts; `slot` must differ between the styles of one renderer. The primary face
  // is null only when not even the default family can be loaded.
  StyleFonts ForLook(const TextLook& look, std::uint32_t slot);

  // The font for the grapheme cluster `cluster`, of `script` (resolved from its neighbours),
  // following a cluster drawn with `previous` (a null face at the start of a run of text).
  FontRef ForCluster(const StyleFonts& style, std::u16string_view cluster, UScriptCode script,
                     FontRef previous);

 private:
  FontFace* FaceOf(const FontSource& source);
  FontFace* FamilyFace(const std::string& family, bool bold, bool italic);
  FontRef RefFor(const StyleFonts& style, FontFace* face) const;
  // The fonts that may draw a cluster whose base is `base`, best first, found as far as a
  // cluster has needed: each candidate family is loaded only once the ones before it fell short,
  // so that a renderer does not hold faces it never draws with (Han text takes the Japanese face
  // of the CJK collection, not all five).
  struct Chain {
    std::vector<FontRef> faces;  // the candidates tried so far that have the base character
    std::size_t tried = 0;       // how many candidate families have been tried
    bool complete = false;       // every candidate tried (and the system's choice, if need be)
  };
  // Tries candidates until one more face joins the chain; false when none is left.
  bool Extend(Chain& chain, const StyleFonts& style, char32_t base, UScriptCode script, bool emoji);

  FT_Library m_library = nullptr;
  std::uint64_t& m_fontsLoaded;
  std::map<FontSource, std::unique_ptr<FontFace>> m_faces;  // a failed load is kept as null
  std::size_t m_loadsTried = 0;
  std::map<std::tuple<std::string, bool, bool>, FontFace*> m_families;
  std::unordered_map<std::uint64_t, Chain> m_chains;
};

}  // namespace trelm::engine
