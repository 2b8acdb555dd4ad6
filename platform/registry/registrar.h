// The registrar: parses registry scripts and applies them for registration or unregistration.
//
// Script syntax (8-bit text, words separated by white space, so braces stand alone):
//   HKCR { <entries> }                      the root; HKEY_CLASSES_ROOT is the long name
//   [NoRemove|ForceRemove] <name> [= s '<data>'] [{ <entries> }]    a key with its default value
//   val <name> = s '<data>'                 a named string value of the enclosing key
// Names and data may be quoted with single quotes ('' inside stands for one quote). %NAME% is
// replaced by the value given for NAME, %% by one percent sign; an unknown name is an error.
//
// Registration writes every key and value in script order; a ForceRemove key is first deleted
// with everything beneath it. Unregistration walks the keys depth-first: a ForceRemove key goes
// with everything beneath it, a plain key goes once it has no subkeys left (subkeys that some
// other program added keep it alive), a NoRemove key stays and only what the script put into it
// is removed. The whole script is parsed before the registry is touched, so a malformed script
// changes nothing.
#pragma once

#include <map>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/wide_string.h"

namespace trelm::registry {

// The result of a malformed script.
inline constexpr HRESULT kScriptSyntaxError = E_FAIL;

// One entry of a script: a key with its default value and its entries, or a named value of the
// enclosing key. Entries keep script order, values and subkeys interleaved.
struct ScriptNode {
  enum class Kind { Key, Value };
  enum class Flag { None, NoRemove, ForceRemove };
  Kind kind = Kind::Key;
  WideString name;
  Flag flag = Flag::None;  // keys only
  bool hasData = false;    // a key's default value; always true for a value
  WideString data;
  std::vector<ScriptNode> entries;  // keys only
};

// Replacement names (without the percent signs) and their values.
using Replacements = std::map<WideString, WideString>;

// Parses `script` into the keys under HKEY_CLASSES_ROOT, with replacements applied.
HRESULT ParseScript(std::string_view script, const Replacements& replacements,
                    std::vector<ScriptNode>& keys);

// Parses and applies `script`; returns the first failure (parse or registry).
HRESULT ApplyScript(Registry& registry, std::string_view script, const Replacements& replacements,
                    bool reg);

}  // namespace trelm::registry
