/*
 * Looks a script up in a fixed table to find its fallback font families and its shaping language.
 * One linear search serves both questions. A script without a row gets a single family name built
 * from its ICU name, made at the first request and kept in a map under a lock. Lists are handed
 * out as references into function-local statics that are not changed once filled, so callers can
 * hold them without copying.
 */
#include "engine/text/preferred_families.h"

#include <map>
#include <mutex>

namespace trelm::engine {
namespace {

// A row may name families and still have a null language, as Latin and Han do, so a null language
// does not mean the script is missing from the table.
struct ScriptEntry {
  UScriptCode script;
  const char* language;  // null: none
  std::vector<std::string> families;
};

// Built at the first call under the static's own guard and constant from then on, which is why
// lookups in it take no lock.
const std::vector<ScriptEntry>& Table() {
  static const std::vector<ScriptEntry> table = {
      {USCRIPT_LATIN, nullptr, {"DejaVu Sans", "Noto Sans"}},
      {USCRIPT_GREEK, nullptr, {"DejaVu Sans", "Noto Sans"}},
      {USCRIPT_CYRILLIC, nullptr, {"DejaVu Sans", "Noto Sans"}},
      {USCRIPT_ARABIC, "ar", {"Noto Sans Arabic", "Noto Naskh Arabic", "DejaVu Sans"}},
      {USCRIPT_HEBREW, "he", {"Noto Sans Hebrew", "DejaVu Sans"}},
      {USCRIPT_SYRIAC, "syr", {"Noto Sans Syriac"}},
      {USCRIPT_THAANA, "dv", {"Noto Sans Thaana"}},
      {USCRIPT_ARMENIAN, "hy", {"Noto Sans Armenian", "DejaVu Sans"}},
      {USCRIPT_GEORGIAN, "ka", {"Noto Sans Georgian", "DejaVu Sans"}},
      {USCRIPT_ETHIOPIC, "am", {"Noto Sans Ethiopic"}},
      {USCRIPT_DEVANAGARI, "hi", {"Noto Sans Devanagari"}},
      {USCRIPT_BENGALI, "bn", {"Noto Sans Bengali"}},
      {USCRIPT_GURMUKHI, "pa", {"Noto Sans Gurmukhi"}},
      {USCRIPT_GUJARATI, "gu", {"Noto Sans Gujarati"}},
      {USCRIPT_ORIYA, "or", {"Noto Sans Oriya"}},
      {USCRIPT_TAMIL, "ta", {"Noto Sans Tamil"}},
      {USCRIPT_TELUGU, "te", {"Noto Sans Telugu"}},
      {USCRIPT_KANNADA, "kn", {"Noto Sans Kannada"}},
      {USCRIPT_MALAYALAM, "ml", {"Noto Sans Malayalam"}},
      {USCRIPT_SINHALA, "si", {"Noto Sans Sinhala"}},
      {USCRIPT_THAI, "th", {"Noto Sans Thai", "Noto Looped Thai"}},
      {USCRIPT_LAO, "lo", {"Noto Sans Lao"}},
      {USCRIPT_KHMER, "km", {"Noto Sans Khmer"}},
      {USCRIPT_MYANMAR, "my", {"Noto Sans Myanmar"}},
      {USCRIPT_TIBETAN, "bo", {"Noto Serif Tibetan"}},
      {USCRIPT_MONGOLIAN, "mn", {"Noto Sans Mongolian"}},
      // The Japanese face first: it holds the kana too, and its Han forms are the JIS ones.
      {USCRIPT_HAN,
       nullptr,
       {"Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK HK",
        "Noto Sans CJK KR"}},
      {USCRIPT_HIRAGANA, "ja", {"Noto Sans CJK JP"}},
      {USCRIPT_KATAKANA, "ja", {"Noto Sans CJK JP"}},
      {USCRIPT_KATAKANA_OR_HIRAGANA, "ja", {"Noto Sans CJK JP"}},
      {USCRIPT_HANGUL, "ko", {"Noto Sans CJK KR"}},
      {USCRIPT_BOPOMOFO, "zh-TW", {"Noto Sans CJK TC"}},
      {USCRIPT_YI, nullptr, {"Noto Sans Yi"}},
  };
  return table;
}

// The first matching row wins, so a second row for the same script would never be reached.
const ScriptEntry* EntryFor(UScriptCode script) {
  for (const ScriptEntry& entry : Table()) {
    if (entry.script == script) return &entry;
  }
  return nullptr;
}

// "Noto Sans " and the script's Unicode name with spaces for underscores ("Ol_Chiki").
std::vector<std::string> NotoFamilyFor(UScriptCode script) {
  // ICU gives null for a code it does not know; the empty list then means there is no family to
  // try.
  const char* name = uscript_getName(script);
  if (!name || !*name) return {};
  std::string family = std::string("Noto Sans ") + name;
  for (char& c : family) {
    if (c == '_') c = ' ';
  }
  return {family};
}

}  // namespace

// Scripts with a row return before the mutex, so only those without one contend for it.
const std::vector<std::string>& PreferredFamilies(UScriptCode script) {
  if (const ScriptEntry* entry = EntryFor(script)) return entry->families;
  static std::mutex mutex;
  static std::map<UScriptCode, std::vector<std::string>> named;
  // The lock covers the map alone. The returned reference outlives it, which holds because
  // std::map never moves its nodes and no entry is erased or rewritten here.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = named.find(script);
  if (it == named.end()) {
    // These codes name no script of their own, so an empty list is stored for them instead of a
    // made-up family such as "Noto Sans Common".
    const bool real = script != USCRIPT_COMMON && script != USCRIPT_INHERITED &&
                      script != USCRIPT_UNKNOWN && script > USCRIPT_INVALID_CODE;
    it = named.emplace(script, real ? NotoFamilyFor(script) : std::vector<std::string>{}).first;
  }
  return it->second;
}

const std::vector<std::string>& SymbolFamilies() {
  static const std::vector<std::string> families = {"DejaVu Sans", "Noto Sans Symbols",
                                                    "Noto Sans Symbols2", "Noto Sans Math"};
  return families;
}

const std::vector<std::string>& EmojiFamilies() {
  static const std::vector<std::string> families = {"Noto Color Emoji"};
  return families;
}

// Null comes back both for a script without a row and for a row without a language.
const char* ShapingLanguage(UScriptCode script) {
  const ScriptEntry* entry = EntryFor(script);
  return entry ? entry->language : nullptr;
}

}  // namespace trelm::engine
