#include "engine/text/font_fallback.h"

#include <unicode/uchar.h>

#include "engine/text/character_classes.h"
#include "engine/text/font_bytes.h"
#include "engine/text/preferred_families.h"

namespace trelm::engine {
namespace {

// The fallback answers are forgotten when they pass this many (texts of many rare characters).
constexpr std::size_t kMaxChains = 65536;

constexpr char32_t kTextPresentation = 0xFE0E;
constexpr char32_t kEmojiPresentation = 0xFE0F;

bool HasOwnScript(char32_t c) {
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode own = uscript_getScript(static_cast<UChar32>(c), &error);
  return U_SUCCESS(error) && own != USCRIPT_COMMON && own != USCRIPT_INHERITED;
}

// True when `face` has every character of the cluster that needs a glyph.
bool Covers(const FontFace* face, std::u16string_view cluster) {
  if (!face) return false;
  std::size_t next = 0;
  for (std::size_t i = 0; i < cluster.size(); i = next) {
    const char32_t c = CodePointAt(cluster, i, next);
    if (!IsIgnorable(c) && !face->HasCharacter(c)) return false;
  }
  return true;
}

}  // namespace

bool IsDefaultFamily(std::string_view family) {
  static constexpr std::string_view kDefault = "dejavu sans";
  if (family.size() != kDefault.size()) return false;
  for (std::size_t i = 0; i < family.size(); ++i) {
    char c = family[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kDefault[i]) return false;
  }
  return true;
}

FontFallback::FontFallback(FT_Library library, std::uint64_t& fontsLoaded)
    : m_library(library), m_fontsLoaded(fontsLoaded) {}

FontFace* FontFallback::FaceOf(const FontSource& source) {
  if (source.empty()) return nullptr;
  if (auto it = m_faces.find(source); it != m_faces.end()) return it->second.get();
  if (m_loadsTried >= kMaxFaces) return nullptr;
  ++m_loadsTried;
  std::unique_ptr<FontFace> face;
  if (m_library) {
    int index = 0;
    if (hb_blob_t* blob = SharedFontBytes(source, index)) {
      face = FontFace::Load(m_library, blob, index);
      ++m_fontsLoaded;
    }
  }
  FontFace* result = face.get();
  m_faces.emplace(source, std::move(face));
  return result;
}

FontFace* FontFallback::FamilyFace(const std::string& family, bool bold, bool italic) {
  const auto key = std::make_tuple(family, bold, italic);
  if (auto it = m_families.find(key); it != m_families.end()) return it->second;
  // The default family is the same files everywhere; other families only as themselves.
  FontFace* face = IsDefaultFamily(family) ? FaceOf(DefaultFont(bold))
                                           : FaceOf(FindFamily(family, bold, italic, true));
  m_families.emplace(key, face);
  return face;
}

FontRef FontFallback::RefFor(const StyleFonts& style, FontFace* face) const {
  FontRef ref{face, kSyntheticNone};
  if (face && !face->IsColourBitmap()) {
    if (style.bold && !face->IsBold()) ref.synthetic |= kSyntheticBold;
    if (style.italic && !face->IsItalic()) ref.synthetic |= kSyntheticOblique;
  }
  return ref;
}

StyleFonts FontFallback::ForLook(const TextLook& look, std::uint32_t slot) {
  StyleFonts style;
  style.family = look.family.empty() ? TextLook{}.family : look.family;
  style.bold = look.bold;
  style.italic = look.italic;
  style.slot = slot;
  FontFace* face = nullptr;
  if (!look.fontFile.empty()) face = FaceOf(FontSource{look.fontFile, 0});
  if (!face && IsDefaultFamily(style.family)) face = FaceOf(DefaultFont(style.bold));
  if (!face) face = FaceOf(FindFamily(style.family, style.bold, style.italic, false));
  if (!face) face = FaceOf(DefaultFont(style.bold));
  if (!face) face = FaceOf(DefaultFont(false));
  style.primary = RefFor(style, face);
  return style;
}

const std::vector<FontRef>& FontFallback::Chain(const StyleFonts& style, char32_t base,
                                                UScriptCode script, bool emoji) {
  const std::uint64_t key = (static_cast<std::uint64_t>(style.slot) << 32) |
                            (static_cast<std::uint64_t>(script & 0x3FF) << 22) |
                            (static_cast<std::uint64_t>(emoji ? 1 : 0) << 21) |
                            (static_cast<std::uint64_t>(base) & 0x1FFFFF);
  if (auto it = m_chains.find(key); it != m_chains.end()) return it->second;
  if (m_chains.size() >= kMaxChains) m_chains.clear();
  std::vector<FontRef> chain;
  auto add = [&](FontFace* face) {
    if (!face || !face->HasCharacter(base)) return;
    for (const FontRef& known : chain) {
      if (known.face == face) return;
    }
    chain.push_back(RefFor(style, face));
  };
  if (emoji) {
    for (const std::string& family : EmojiFamilies()) {
      add(FamilyFace(family, style.bold, style.italic));
    }
  }
  add(style.primary.face);
  for (const std::string& family : PreferredFamilies(script)) {
    add(FamilyFace(family, style.bold, style.italic));
  }
  if (!HasOwnScript(base)) {
    for (const std::string& family : SymbolFamilies()) {
      add(FamilyFace(family, style.bold, style.italic));
    }
  }
  if (chain.empty()) {
    for (const FontSource& source : SystemFontsFor(base, style.family, style.bold, style.italic)) {
      add(FaceOf(source));
    }
  }
  return m_chains.emplace(key, std::move(chain)).first->second;
}

FontRef FontFallback::ForCluster(const StyleFonts& style, std::u16string_view cluster,
                                 UScriptCode script, FontRef previous) {
  // The cluster's base: its first character that needs a glyph.
  char32_t base = 0;
  bool haveBase = false;
  bool emoji = false;
  bool text = false;
  std::size_t next = 0;
  for (std::size_t i = 0; i < cluster.size(); i = next) {
    const char32_t c = CodePointAt(cluster, i, next);
    if (c == kEmojiPresentation) emoji = true;
    if (c == kTextPresentation) text = true;
    if (!haveBase && !IsIgnorable(c)) {
      base = c;
      haveBase = true;
    }
  }
  // Controls and joiners alone draw nothing: any font serves.
  if (!haveBase) return previous.face ? previous : style.primary;
  emoji = !text && (emoji || IsEmojiPresentation(base));

  if (!emoji && previous.face && !(previous == style.primary) && !previous.face->IsColourBitmap() &&
      !HasOwnScript(base) && Covers(previous.face, cluster)) {
    return previous;
  }
  if (!emoji && Covers(style.primary.face, cluster)) return style.primary;
  const std::vector<FontRef>& chain = Chain(style, base, script, emoji);
  for (const FontRef& candidate : chain) {
    if (Covers(candidate.face, cluster)) return candidate;
  }
  return chain.empty() ? style.primary : chain.front();
}

}  // namespace trelm::engine
