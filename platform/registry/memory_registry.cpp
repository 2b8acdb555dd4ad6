/*
 * Keeps registry keys as a tree of nodes held by value in maps, indexed by folded name, while each
 * node remembers the name as written. Every path is split at its backslashes and walked down from
 * an unnamed root, which the empty path stands for. The mutating calls report a missing target as
 * success when deleting but as an error when setting a value, so a key must be created before it
 * gets values. The tree has no lock of its own, so calls that change it must not overlap with
 * other calls.
 */
#include "platform/registry/memory_registry.h"

#include <new>
#include <vector>

namespace trelm::registry {
namespace {

// Registry names compare by their ASCII case-folded form.
WideString Fold(const WideString& name) {
  // Only A to Z change, so "CLSID" and "clsid" meet in one entry while names that differ in the
  // case of a non-ASCII letter stay apart.
  WideString folded = name;
  for (OLECHAR& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<OLECHAR>(c - 'A' + 'a');
  }
  return folded;
}

// Splits a backslash-separated path; empty components make the path invalid.
bool Split(const WideString& path, std::vector<WideString>& parts) {
  // "a\b" gives "a" and "b"; a leading, trailing or doubled backslash yields an empty part and
  // fails. The empty path succeeds with no parts, so callers that need a real key also test
  // parts.empty().
  parts.clear();
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t end = path.find(OLECHAR('\\'), start);
    WideString part = path.substr(start, end == WideString::npos ? WideString::npos : end - start);
    if (part.empty()) return false;
    parts.push_back(std::move(part));
    if (end == WideString::npos) return true;
    start = end + 1;
  }
}

std::string Narrow(const WideString& text) {
  std::string out;
  for (OLECHAR c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    }
  }
  return out;
}

}  // namespace

// Children are stored by value, so erasing one entry destroys its whole subtree, and a Node
// pointer stays good only until its key or a key above it is erased.
struct MemoryRegistry::Node {
  struct Value {
    WideString name;
    WideString data;
  };
  WideString name;
  std::map<WideString, Node> children;  // by folded name
  std::map<WideString, Value> values;   // by folded name; "" is the default value
};

MemoryRegistry::MemoryRegistry() : m_root(std::make_unique<Node>()) {}
// Defined here because destroying m_root needs the complete Node, which the header only declares.
MemoryRegistry::~MemoryRegistry() = default;

MemoryRegistry::Node* MemoryRegistry::Find(const WideString& path) const {
  std::vector<WideString> parts;
  if (!Split(path, parts)) return nullptr;
  Node* node = m_root.get();
  for (const WideString& part : parts) {
    auto it = node->children.find(Fold(part));
    if (it == node->children.end()) return nullptr;
    node = &it->second;
  }
  return node;
}

HRESULT MemoryRegistry::CreateKey(const WideString& path) {
  try {
    std::vector<WideString> parts;
    if (!Split(path, parts) || parts.empty()) return E_INVALIDARG;
    Node* node = m_root.get();
    for (const WideString& part : parts) {
      // An existing key is left as it is, with its first spelling, values and subkeys; missing
      // parents are created on the way down.
      auto [it, inserted] = node->children.try_emplace(Fold(part));
      if (inserted) it->second.name = part;
      node = &it->second;
    }
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT MemoryRegistry::SetString(const WideString& path, const WideString& name,
                                  const WideString& data) {
  try {
    Node* node = Find(path);
    if (!node || node == m_root.get()) return kRegistryKeyMissing;
    // Replaces the stored name too, so a value takes the spelling of its last write, unlike a key.
    node->values[Fold(name)] = Node::Value{name, data};
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT MemoryRegistry::DeleteValue(const WideString& path, const WideString& name) {
  if (Node* node = Find(path)) node->values.erase(Fold(name));
  return S_OK;
}

HRESULT MemoryRegistry::DeleteTree(const WideString& path) {
  std::vector<WideString> parts;
  if (!Split(path, parts) || parts.empty()) return E_INVALIDARG;
  WideString leaf = Fold(parts.back());
  parts.pop_back();
  Node* parent = m_root.get();
  for (const WideString& part : parts) {
    auto it = parent->children.find(Fold(part));
    if (it == parent->children.end()) return S_OK;
    parent = &it->second;
  }
  // Erasing from the parent's map takes the subtree along; a leaf that does not exist is no error.
  parent->children.erase(leaf);
  return S_OK;
}

HRESULT MemoryRegistry::DeleteKeyIfLeaf(const WideString& path) {
  Node* node = Find(path);
  if (!node) return S_OK;
  // Only subkeys keep a key; its values go with it. S_FALSE is a success code, so FAILED() does
  // not catch this case.
  if (!node->children.empty()) return S_FALSE;
  return DeleteTree(path);
}

bool MemoryRegistry::KeyExists(const WideString& path) const {
  return Find(path) != nullptr;
}

bool MemoryRegistry::GetString(const WideString& path, const WideString& name,
                               WideString& data) const {
  Node* node = Find(path);
  if (!node) return false;
  auto it = node->values.find(Fold(name));
  if (it == node->values.end()) return false;
  data = it->second.data;
  return true;
}

std::string MemoryRegistry::Dump(const WideString& path) const {
  std::string out;
  // Lists a node's values before its subkeys, in folded order. The starting key gets no line of
  // its own, and its path is printed as the caller spelled it, while names below it keep their
  // stored spelling.
  struct Walker {
    std::string& out;
    void Walk(const Node& node, const std::string& prefix) {
      for (const auto& [folded, value] : node.values) {
        out += prefix + "\\[" + (value.name.empty() ? "@" : Narrow(value.name)) +
               "]=" + Narrow(value.data) + "\n";
      }
      for (const auto& [folded, child] : node.children) {
        std::string childPath =
            prefix.empty() ? Narrow(child.name) : prefix + "\\" + Narrow(child.name);
        out += childPath + "\n";
        Walk(child, childPath);
      }
    }
  };
  if (const Node* node = Find(path)) Walker{out}.Walk(*node, Narrow(path));
  return out;
}

}  // namespace trelm::registry
