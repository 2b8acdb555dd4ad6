// A registry held in memory, with the case rules of the system registry: names keep the case
// they were created with and are found in any case. It backs the registrar's tests and, on
// Linux, the module's registration.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/registry/registry.h"

namespace trelm::registry {

class MemoryRegistry : public Registry {
 public:
  MemoryRegistry();
  ~MemoryRegistry() override;

  HRESULT CreateKey(const WideString& path) override;
  HRESULT SetString(const WideString& path, const WideString& name,
                    const WideString& data) override;
  HRESULT DeleteValue(const WideString& path, const WideString& name) override;
  HRESULT DeleteTree(const WideString& path) override;
  HRESULT DeleteKeyIfLeaf(const WideString& path) override;

  bool KeyExists(const WideString& path) const;
  // The value's data, or nothing when the key or the value is missing.
  bool GetString(const WideString& path, const WideString& name, WideString& data) const;

  // Every key and value below `path` (empty: the root), one line each, sorted without regard to
  // case: `key` for a key, `key\\[name]=data` for a value ("@" names the default value).
  std::string Dump(const WideString& path = WideString()) const;

 private:
  struct Node;
  Node* Find(const WideString& path) const;
  std::unique_ptr<Node> m_root;
};

}  // namespace trelm::registry
