// Our order of fallback fonts: the families tried, per script, for a character the text style's
// own font lacks, before the system's own choice. Both platforms try the same names in the same
// order, so that they pick the same font files where both have them.
//
// For each script the table below names its families; a script the table does not name tries
// "Noto Sans <its Unicode name>" (as Noto names its families). Characters of no script of their
// own (symbols, punctuation) then try the symbol families. Emoji try the colour emoji family
// before the style's own font.
#pragma once

#include <unicode/uscript.h>

#include <string>
#include <vector>

namespace trelm::engine {

// The families to try for a character of `script` (resolved from its neighbours for Common and
// Inherited characters), best first.
const std::vector<std::string>& PreferredFamilies(UScriptCode script);

// Families for characters of no script of their own, after those of the script around them.
const std::vector<std::string>& SymbolFamilies();

// Families for characters shown as colour emoji, tried before the style's own font.
const std::vector<std::string>& EmojiFamilies();

// The language a run of `script` is shaped for (a BCP 47 tag), or null for none: the most widely
// written language of the script where its fonts draw languages differently.
const char* ShapingLanguage(UScriptCode script);

}  // namespace trelm::engine
