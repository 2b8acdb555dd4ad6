// The font system on Linux: fontconfig. Faces are files; their bytes are mapped into memory.
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

#include "engine/text/font_lookup.h"

namespace trelm::engine {
namespace {

constexpr char kDejaVuDirectory[] = "/usr/share/fonts/truetype/dejavu/";
// How many of the fonts that hold a character SystemFontsFor offers.
constexpr std::size_t kSystemChoices = 3;

using FamilyKey = std::tuple<std::string, bool, bool>;

std::mutex& LookupMutex() {
  static std::mutex mutex;
  return mutex;
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The pattern fontconfig matches and sorts against: family, weight, slant, outline fonts (and
// colour bitmap fonts, which fontconfig counts as scalable), English.
FcPattern* PatternFor(const std::string& family, bool bold, bool italic) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // A language of our own, so that fontconfig does not take the one of the process's locale:
  // the same answers whatever the environment says.
  FcLangSet* languages = FcLangSetCreate();
  if (languages) {
    FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>("en"));
    FcPatternAddLangSet(pattern, FC_LANG, languages);
    FcLangSetDestroy(languages);
  }
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

// The face a pattern of fontconfig's answers names, if it is a scalable font file.
FontSource SourceOf(FcPattern* font) {
  FcBool scalable = FcFalse;
  if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return {};
  FcChar8* file = nullptr;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) return {};
  FontSource source;
  source.id = reinterpret_cast<const char*>(file);
  int index = 0;
  if (FcPatternGetInteger(font, FC_INDEX, 0, &index) == FcResultMatch) source.index = index;
  return source;
}

bool HasFamily(FcPattern* font, const std::string& family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) {
      return true;
    }
  }
  return false;
}

FontSource AskMatch(const std::string& family, bool bold, bool italic, bool exact) {
  if (!FcInit()) return {};
  FcPattern* pattern = PatternFor(family, bold, italic);
  if (!pattern) return {};
  FcResult result = FcResultNoMatch;
  FontSource found;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    if (!exact || HasFamily(match, family)) found = SourceOf(match);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  if (!found.empty() && !IsRegularFile(found.id)) found = FontSource{};
  return found;
}

// fontconfig's fonts sorted for a family, weight and slant (all of them, untrimmed), kept for the
// process. Walking it for the first font whose character set holds a character gives what
// FcFontSort answers for that family with the character in its charset, without sorting anew
// for every character.
FcFontSet* SortedFonts(const std::string& family, bool bold, bool italic) {
  static std::map<FamilyKey, FcFontSet*> sorted;
  const FamilyKey key{family, bold, italic};
  if (auto it = sorted.find(key); it != sorted.end()) return it->second;
  FcFontSet* set = nullptr;
  if (FcInit()) {
    if (FcPattern* pattern = PatternFor(family, bold, italic)) {
      FcResult result = FcResultNoMatch;
      set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
      FcPatternDestroy(pattern);
    }
  }
  sorted.emplace(key, set);
  return set;
}

}  // namespace

FontSource DefaultFont(bool bold) {
  FontSource source;
  source.id = std::string(kDejaVuDirectory) + (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
  if (!IsRegularFile(source.id)) return {};
  return source;
}

FontSource FindFamily(const std::string& family, bool bold, bool italic, bool exact) {
  static std::map<std::tuple<std::string, bool, bool, bool>, FontSource> cache;
  const auto key = std::make_tuple(family, bold, italic, exact);
  std::lock_guard<std::mutex> lock(LookupMutex());
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  const FontSource found = AskMatch(family, bold, italic, exact);
  cache.emplace(key, found);
  return found;
}

std::vector<FontSource> SystemFontsFor(char32_t c, const std::string& family, bool bold,
                                       bool italic) {
  std::vector<FontSource> found;
  std::lock_guard<std::mutex> lock(LookupMutex());
  FcFontSet* set = SortedFonts(family, bold, italic);
  if (!set) return found;
  for (int i = 0; i < set->nfont && found.size() < kSystemChoices; ++i) {
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch ||
        !FcCharSetHasChar(charset, static_cast<FcChar32>(c))) {
      continue;
    }
    FontSource source = SourceOf(set->fonts[i]);
    if (!source.empty()) found.push_back(std::move(source));
  }
  return found;
}

hb_blob_t* LoadFontBytes(const FontSource& source, int& index) {
  struct stat info {};
  if (source.empty() || ::stat(source.id.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > kMaxFontBytes) {
    return nullptr;
  }
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(source.id.c_str());
  if (!blob) return nullptr;
  if (hb_blob_get_length(blob) == 0) {
    hb_blob_destroy(blob);
    return nullptr;
  }
  index = source.index;
  return blob;
}

}  // namespace trelm::engine

// Fontconfig loses a block while it parses its configuration files, once per process, through no
// call of ours; leak-checking builds would otherwise fail every program that draws text.
#if defined(__SANITIZE_ADDRESS__)
#define TRELM_TEXT_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELM_TEXT_LEAK_CHECKED 1
#endif
#endif
#ifdef TRELM_TEXT_LEAK_CHECKED
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
