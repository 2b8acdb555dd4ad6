// The script of every character of a paragraph, for itemisation and shaping: a character of the
// Common or Inherited script (spaces, digits, punctuation, combining marks) takes the script of
// the text around it, the one before it where there is one, else the first that follows; so
// does a character whose script extensions include the script it follows.
#pragma once

#include <unicode/uscript.h>

#include <string_view>
#include <vector>

namespace trelm::engine {

// `scripts` gets one entry per code unit of `text` (both units of a surrogate pair alike). A
// text of Common characters only is Common throughout.
void ResolveScripts(std::u16string_view text, std::vector<UScriptCode>& scripts);

}  // namespace trelm::engine
