/*
 * Turns a family, weight and slant into a font file and face index. FindFont looks in a
 * process-wide cache first, then asks fontconfig, and falls back to a fixed DejaVu path when the
 * answer names no regular file. The cache is reached only under the mutex, which FindFont holds
 * for the whole lookup, so simultaneous requests for one key query fontconfig once.
 */
#include "engine/text/font_lookup.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <tuple>

namespace trelm::engine {
namespace {

using LookupKey = std::tuple<std::string, bool, bool>;

std::mutex& LookupMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<LookupKey, FontLocation>& LookupCache() {
  static std::map<LookupKey, FontLocation> cache;
  return cache;
}

FontLocation AskFontConfig(const std::string& family, bool bold, bool italic) {
  FontLocation found;
  if (!FcInit()) return found;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return found;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Outline fonts only: the renderer scales glyphs to any size.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Both substitutions must come before the match: they apply the configured aliases and fill in
  // the properties left unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // This is the closest match, so a missing family can yield a font of another family.
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  if (match) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      // The string belongs to the match, so it is copied before the match is destroyed.
      found.path = reinterpret_cast<const char*>(file);
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) found.index = index;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

}  // namespace

std::string FallbackFontPath(bool bold, bool italic) {
  static const char* const kFiles[2][2] = {{"DejaVuSans.ttf", "DejaVuSans-Oblique.ttf"},
                                           {"DejaVuSans-Bold.ttf", "DejaVuSans-BoldOblique.ttf"}};
  // Bold without italic picks kFiles[1][0], DejaVuSans-Bold.ttf.
  return std::string("/usr/share/fonts/truetype/dejavu/") + kFiles[bold ? 1 : 0][italic ? 1 : 0];
}

FontLocation FindFont(const std::string& family, bool bold, bool italic) {
  const LookupKey key{family, bold, italic};
  std::lock_guard<std::mutex> lock(LookupMutex());
  auto& cache = LookupCache();
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  FontLocation found = AskFontConfig(family, bold, italic);
  std::error_code error;
  if (found.path.empty() || !std::filesystem::is_regular_file(found.path, error)) {
    // Resetting also drops the index, which belonged to the rejected file.
    found = FontLocation{};
    const std::string fallback = FallbackFontPath(bold, italic);
    if (std::filesystem::is_regular_file(fallback, error)) found.path = fallback;
  }
  // Failures are kept too: a font installed later is not noticed by this process.
  cache.emplace(key, found);
  return found;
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
// LeakSanitizer looks this function up by its unmangled name, hence the C linkage.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
#endif
