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

bool FontFallback::Extend(Chain& chain, const StyleFonts& style, char32_t base, UScriptCode script,
                          bool emoji) {
  const std::size_t had = chain.faces.size();
  auto add = [&](FontFace* face) {
    if (!face || !face->HasCharacter(base)) return;
    for (const FontRef& known : chain.faces) {
      if (known.face == face) return;
    }
    chain.faces.push_back(RefFor(style, face));
  };
  // The candidates in order: the colour emoji families (for emoji), the style's own font, the
  // preferred families of the script, the symbol families (for characters of no script of
  // their own).
  const std::vector<std::string>& emojiFamilies = EmojiFamilies();
  const std::vector<std::string>& preferred = PreferredFamilies(script);
  const std::vector<std::string>& symbols = SymbolFamilies();
  const std::size_t emojiCount = emoji ? emojiFamilies.size() : 0;
  const std::size_t symbolCount = HasOwnScript(base) ? 0 : symbols.size();
  const std::size_t candidates = emojiCount + 1 + preferred.size() + symbolCount;
  while (!chain.complete && chain.faces.size() == had) {
    if (chain.tried == candidates) {
      // None has the character: the system's own choice.
      if (chain.faces.empty()) {
        try {
          for (const FontSource& source :
               SystemFontsFor(base, style.family, style.bold, style.italic)) {
            add(FaceOf(source));
          }
        } catch (...) {
          chain.faces.clear();  // tried again whole by the next cluster that asks
          throw;
        }
      }
      chain.complete = true;
      break;
    }
    // Counted once tried, so that a load that fails for want of memory is tried again.
    const std::size_t i = chain.tried;
    if (i < emojiCount) {
      add(FamilyFace(emojiFamilies[i], style.bold, style.italic));
    } else if (i == emojiCount) {
      add(style.primary.face);
    } else if (i < emojiCount + 1 + preferred.size()) {
      add(FamilyFace(preferred[i - emojiCount - 1], style.bold, style.italic));
    } else {
      add(FamilyFace(symbols[i - emojiCount - 1 - preferred.size()], style.bold, style.italic));
    }
    chain.tried = i + 1;
  }
  return chain.faces.size() > had;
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
  const std::uint64_t key = (static_cast<std::uint64_t>(style.slot) << 32) |
                            (static_cast<std::uint64_t>(script & 0x3FF) << 22) |
                            (static_cast<std::uint64_t>(emoji ? 1 : 0) << 21) |
                            (static_cast<std::uint64_t>(base) & 0x1FFFFF);
  auto found = m_chains.find(key);
  if (found == m_chains.end()) {
    if (m_chains.size() >= kMaxChains) m_chains.clear();
    found = m_chains.emplace(key, Chain{}).first;
  }
  Chain& chain = found->second;
  // The first font of the chain that has the whole cluster, else the first that has its base.
  for (std::size_t i = 0; i < chain.faces.size() || Extend(chain, style, base, script, emoji);
       ++i) {
    if (Covers(chain.faces[i].face, cluster)) return chain.faces[i];
  }
  return chain.faces.empty() ? style.primary : chain.faces.front();
}

}  // namespace trelm::engine
