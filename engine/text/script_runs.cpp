/*
 * Assigns scripts in one forward pass that carries the current script along, going back over
 * earlier entries only when the first real script turns up.
 */
#include "engine/text/script_runs.h"

#include "engine/text/character_classes.h"

namespace trelm::engine {

void ResolveScripts(std::u16string_view text, std::vector<UScriptCode>& scripts) {
  scripts.assign(text.size(), USCRIPT_COMMON);
  UScriptCode current = USCRIPT_COMMON;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size(); i = next) {
    const char32_t c = CodePointAt(text, i, next);
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode own = uscript_getScript(static_cast<UChar32>(c), &error);
    if (U_SUCCESS(error) && own != USCRIPT_COMMON && own != USCRIPT_INHERITED && own != current) {
      // In "12ab" the 'a' at i = 2 ends the Common state, so entries 0 and 1 become Latin too.
      if (current == USCRIPT_COMMON) {
        // The first real script also covers the neutral characters before it.
        for (std::size_t k = 0; k < i; ++k) scripts[k] = own;
        current = own;
      } else if (!uscript_hasScript(static_cast<UChar32>(c), current)) {
        current = own;
      }
    }
    // A surrogate pair spans two units here, so both get the same value.
    for (std::size_t k = i; k < next; ++k) scripts[k] = current;
  }
}

}  // namespace trelm::engine
