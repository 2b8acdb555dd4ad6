// Where the renderer's fonts come from: the platform's font system, asked by family, weight and
// slant, and for the fonts that hold a character, plus the bytes of a font once chosen.
//   Linux:   fontconfig (font_lookup_fontconfig.cpp); fonts are files, mapped into memory.
//   Windows: GDI (font_lookup_gdi.cpp); fonts are the system's, their bytes copied out through
//            GetFontData; the default family is built into the engine.
// Both answer the same way for the same installed fonts, so that a text draws alike on both.
// The answers are kept for the process and shared by every renderer (guarded); LoadFontBytes
// loads the bytes anew at each call (font_bytes.h holds them once for the process).
#pragma once

#include <hb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trelm::engine {

// One face of the platform's fonts. `id` is what the platform's loader understands (Linux: the
// file's path; Windows: the family and style as GDI knows them, or the built-in default), and
// names the bytes: sources of one id have the same bytes, `index` picking the face in them. (A
// source naming a family, whose face only the bytes tell, has index 0: LoadFontBytes finds it.)
struct FontSource {
  std::string id;
  int index = 0;  // face inside a collection file
  bool empty() const { return id.empty(); }
  bool operator<(const FontSource& other) const {
    return id < other.id || (id == other.id && index < other.index);
  }
  bool operator==(const FontSource& other) const = default;
};

// The default family, DejaVu Sans from Debian's fonts-dejavu-core: its regular or bold face
// (there is no oblique face; the renderer slants the regular one). Empty when it is missing.
FontSource DefaultFont(bool bold);

// The face the font system offers for a family (UTF-8), weight and slant. With `exact`, only a
// face of that very family (empty when it is not installed); without, the system's closest
// match, which may be another family when the one asked for is missing.
FontSource FindFamily(const std::string& family, bool bold, bool italic, bool exact);

// The system's own choice of fonts that hold `c`, for text in `family` with that weight and
// slant, best first (at most a few).
std::vector<FontSource> SystemFontsFor(char32_t c, const std::string& family, bool bold,
                                       bool italic);

// The bytes of a face as a HarfBuzz blob (the caller owns the reference), and the face's index
// inside them; null when the font cannot be read or is larger than kMaxFontBytes.
inline constexpr std::uint64_t kMaxFontBytes = std::uint64_t{256} << 20;
hb_blob_t* LoadFontBytes(const FontSource& source, int& index);

}  // namespace trelm::engine
