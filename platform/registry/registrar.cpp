/*
 * Turns a script into a tree of ScriptNode and plays that tree against a Registry. The tokenizer
 * yields one token at a time with replacements already made, and the parser descends recursively
 * with a single current token. Registering works from a key down to its entries, unregistering
 * from the entries up to the key. Errors travel as HRESULTs, and std::bad_alloc is turned into one
 * at the two public functions.
 */
#include "platform/registry/registrar.h"

#include <new>

namespace trelm::registry {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

OLECHAR Lower(OLECHAR c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<OLECHAR>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(const WideString& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The byte goes through unsigned char so that one of 0x80 or more is not sign-extended when
    // widened.
    if (Lower(a[i]) != Lower(static_cast<OLECHAR>(static_cast<unsigned char>(b[i])))) return false;
  }
  return true;
}

// Quoting takes away a word's special meaning: '}' or 'val' in quotes can name a key, while the
// bare words are syntax. Keywords match in any case.
struct Token {
  WideString text;
  bool quoted = false;
  bool Is(std::string_view word) const { return !quoted && EqualsNoCase(text, word); }
};

// Splits the script into words and quoted strings, replacing %NAME% as it goes.
class Tokenizer {
 public:
  // Both arguments are kept by reference, so the script text and the map must outlive the
  // tokenizer.
  Tokenizer(std::string_view script, const Replacements& replacements)
      : m_script(script), m_replacements(replacements) {}

  // S_OK with a token, S_FALSE at the end, kScriptSyntaxError on a malformed script.
  HRESULT Next(Token& token) {
    while (m_pos < m_script.size() && IsSpace(m_script[m_pos])) ++m_pos;
    // The token is left untouched at the end and still holds the previous word, so the caller must
    // look at the result before the token.
    if (m_pos == m_script.size()) return S_FALSE;
    token = Token{};
    if (m_script[m_pos] == '\'') {
      token.quoted = true;
      ++m_pos;
      for (;;) {
        if (m_pos == m_script.size()) return kScriptSyntaxError;  // unterminated string
        char c = m_script[m_pos];
        if (c == '\'') {
          // A doubled quote is tested before the string is closed: 'it''s' gives the one token
          // it's.
          if (m_pos + 1 < m_script.size() && m_script[m_pos + 1] == '\'') {
            token.text += OLECHAR('\'');
            m_pos += 2;
            continue;
          }
          ++m_pos;
          return S_OK;
        }
        HRESULT hr = Append(token.text);
        if (FAILED(hr)) return hr;
      }
    }
    // A quote inside a bare word is an ordinary character; it opens a string only at the start of
    // a token.
    while (m_pos < m_script.size() && !IsSpace(m_script[m_pos])) {
      HRESULT hr = Append(token.text);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

 private:
  // Appends the character at the current position, or the replacement that starts there.
  HRESULT Append(WideString& out) {
    char c = m_script[m_pos];
    if (static_cast<unsigned char>(c) >= 0x80) return kScriptSyntaxError;  // scripts are ASCII
    if (c != '%') {
      out += static_cast<OLECHAR>(c);
      ++m_pos;
      return S_OK;
    }
    // The search for the closing percent sign stops at neither spaces nor quotes, so a single
    // percent sign pairs with the next one anywhere in the script. Literal ones must be doubled.
    size_t end = m_script.find('%', m_pos + 1);
    if (end == std::string_view::npos) return kScriptSyntaxError;
    if (end == m_pos + 1) {
      out += OLECHAR('%');
    } else {
      WideString name;
      for (size_t i = m_pos + 1; i < end; ++i) {
        name += static_cast<OLECHAR>(static_cast<unsigned char>(m_script[i]));
      }
      auto it = m_replacements.find(name);
      if (it == m_replacements.end()) return kScriptSyntaxError;
      // The value is copied without being scanned again, so quotes, spaces or percent signs in it,
      // as in a file path, neither end the token nor start another replacement.
      out += it->second;
    }
    m_pos = end + 1;
    return S_OK;
  }

  std::string_view m_script;
  const Replacements& m_replacements;
  size_t m_pos = 0;
};

// m_token is the current token and means something only while m_atEnd is false, so each test of it
// has to come after a check for the end.
class Parser {
 public:
  Parser(std::string_view script, const Replacements& replacements)
      : m_tokens(script, replacements) {}

  HRESULT ParseRoots(std::vector<ScriptNode>& keys) {
    HRESULT hr = Advance();
    if (FAILED(hr)) return hr;
    if (m_atEnd) return kScriptSyntaxError;  // an empty script registers nothing: malformed
    while (!m_atEnd) {
      if (!m_token.Is("HKCR") && !m_token.Is("HKEY_CLASSES_ROOT")) return kScriptSyntaxError;
      if (FAILED(hr = Expect("{"))) return hr;
      // ParseEntries expects the first token after the brace to be current already.
      if (FAILED(hr = Advance())) return hr;
      if (FAILED(hr = ParseEntries(true, keys))) return hr;
      if (FAILED(hr = Advance())) return hr;  // past the closing brace
    }
    return S_OK;
  }

 private:
  HRESULT Advance() {
    HRESULT hr = m_tokens.Next(m_token);
    if (FAILED(hr)) return hr;
    // S_FALSE becomes the flag here, so callers need only test FAILED() and then m_atEnd.
    m_atEnd = hr == S_FALSE;
    return S_OK;
  }

  HRESULT Expect(std::string_view word) {
    HRESULT hr = Advance();
    if (FAILED(hr)) return hr;
    return (!m_atEnd && m_token.Is(word)) ? S_OK : kScriptSyntaxError;
  }

  // `s 'data'` after the equals sign, which is the current token.
  HRESULT ParseStringData(WideString& data) {
    HRESULT hr = Expect("s");
    if (FAILED(hr)) return hr;
    if (FAILED(hr = Advance())) return hr;
    if (m_atEnd) return kScriptSyntaxError;
    // The data token stays current; the caller advances past it.
    data = m_token.text;
    return S_OK;
  }

  // Entries up to the closing brace, which is the current token on return. At the root there
  // is no key to take values.
  HRESULT ParseEntries(bool atRoot, std::vector<ScriptNode>& entries) {
    // Each turn starts with the first token of an entry as the current one, so every branch that
    // loops must first advance past what it used. For Foo = s 'x' { val A = s 'y' } the result is
    // a key Foo with default data x and one value entry A with data y.
    HRESULT hr;
    for (;;) {
      if (m_atEnd) return kScriptSyntaxError;  // missing closing brace
      if (m_token.Is("}")) return S_OK;
      if (m_token.Is("{")) return kScriptSyntaxError;
      ScriptNode node;
      if (m_token.Is("val")) {
        if (atRoot) return kScriptSyntaxError;
        node.kind = ScriptNode::Kind::Value;
        if (FAILED(hr = Advance())) return hr;
        if (m_atEnd || m_token.Is("}") || m_token.Is("{")) return kScriptSyntaxError;
        node.name = m_token.text;
        if (node.name.empty()) return kScriptSyntaxError;
        if (FAILED(hr = Expect("="))) return hr;
        if (FAILED(hr = ParseStringData(node.data))) return hr;
        node.hasData = true;
        entries.push_back(std::move(node));
        if (FAILED(hr = Advance())) return hr;
        continue;
      }
      if (m_token.Is("NoRemove") || m_token.Is("ForceRemove")) {
        node.flag =
            m_token.Is("NoRemove") ? ScriptNode::Flag::NoRemove : ScriptNode::Flag::ForceRemove;
        if (FAILED(hr = Advance())) return hr;
        // The word after a flag is taken as the name without another keyword test, so NoRemove val
        // declares a key named val.
        if (m_atEnd || m_token.Is("}") || m_token.Is("{")) return kScriptSyntaxError;
      }
      node.name = m_token.text;
      // Each node is exactly one path component; a backslash would make Join reach a deeper key
      // than the nesting shows. Value names may contain one.
      if (node.name.empty() || node.name.find(OLECHAR('\\')) != WideString::npos) {
        return kScriptSyntaxError;
      }
      if (FAILED(hr = Advance())) return hr;
      if (!m_atEnd && m_token.Is("=")) {
        if (FAILED(hr = ParseStringData(node.data))) return hr;
        node.hasData = true;
        if (FAILED(hr = Advance())) return hr;
      }
      if (!m_atEnd && m_token.Is("{")) {
        if (FAILED(hr = Advance())) return hr;
        if (FAILED(hr = ParseEntries(false, node.entries))) return hr;
        // Steps past the nested closing brace, which would otherwise end this level as well.
        if (FAILED(hr = Advance())) return hr;
      }
      entries.push_back(std::move(node));
    }
  }

  Tokenizer m_tokens;
  Token m_token;
  bool m_atEnd = false;
};

WideString Join(const WideString& parent, const WideString& name) {
  return parent.empty() ? name : parent + OLECHAR('\\') + name;
}

// The order matters: the old tree is deleted before the key is created, and the key exists before
// its values and subkeys are written. A failure stops the walk and leaves earlier changes in
// place.
HRESULT Register(Registry& registry, const ScriptNode& key, const WideString& parent) {
  WideString path = Join(parent, key.name);
  HRESULT hr;
  if (key.flag == ScriptNode::Flag::ForceRemove && FAILED(hr = registry.DeleteTree(path))) {
    return hr;
  }
  if (FAILED(hr = registry.CreateKey(path))) return hr;
  if (key.hasData && FAILED(hr = registry.SetString(path, WideString(), key.data))) return hr;
  for (const ScriptNode& entry : key.entries) {
    hr = entry.kind == ScriptNode::Kind::Value ? registry.SetString(path, entry.name, entry.data)
                                               : Register(registry, entry, path);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Subkeys go first, so that a parent holding nothing but the script's own keys is a leaf by its
// turn: for A { B } first A\B is removed, then A.
HRESULT Unregister(Registry& registry, const ScriptNode& key, const WideString& parent) {
  WideString path = Join(parent, key.name);
  if (key.flag == ScriptNode::Flag::ForceRemove) return registry.DeleteTree(path);
  HRESULT hr;
  for (const ScriptNode& entry : key.entries) {
    if (entry.kind == ScriptNode::Kind::Key) {
      hr = Unregister(registry, entry, path);
    } else if (key.flag == ScriptNode::Flag::NoRemove) {
      // The key stays; what the script put into it goes.
      hr = registry.DeleteValue(path, entry.name);
    } else {
      // If foreign subkeys keep the key alive, these values stay with it.
      continue;  // goes with its key
    }
    if (FAILED(hr)) return hr;
  }
  if (key.flag == ScriptNode::Flag::NoRemove) return S_OK;
  hr = registry.DeleteKeyIfLeaf(path);
  // S_FALSE, a key kept because of its subkeys, is reported as plain success.
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT ParseScript(std::string_view script, const Replacements& replacements,
                    std::vector<ScriptNode>& keys) {
  try {
    keys.clear();
    Parser parser(script, replacements);
    HRESULT hr = parser.ParseRoots(keys);
    // Drops entries parsed before the error, so a failed call hands back no partial tree.
    if (FAILED(hr)) keys.clear();
    return hr;
  } catch (const std::bad_alloc&) {
    keys.clear();
    return E_OUTOFMEMORY;
  }
}

HRESULT ApplyScript(Registry& registry, std::string_view script, const Replacements& replacements,
                    bool reg) {
  try {
    std::vector<ScriptNode> keys;
    HRESULT hr = ParseScript(script, replacements, keys);
    if (FAILED(hr)) return hr;
    // Roots are handled in script order in both directions, and the first failure leaves the
    // remaining ones unvisited.
    for (const ScriptNode& key : keys) {
      hr = reg ? Register(registry, key, WideString()) : Unregister(registry, key, WideString());
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    // Also covers the paths and strings built while the tree is being applied, when the registry
    // may already be partly changed.
    return E_OUTOFMEMORY;
  }
}

}  // namespace trelm::registry
