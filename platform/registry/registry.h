// The registry as the registrar sees it: keys below HKEY_CLASSES_ROOT named by paths whose
// components are separated by backslashes, with string values (an empty name is the default
// value). Key and value names compare without regard to case, as in the system registry.
// platform/registry/registry_win32.cpp binds it to the system registry; MemoryRegistry keeps it in
// memory.
#pragma once

#include "platform/wide_string.h"

namespace trelm::registry {

// The result of a write to a key that does not exist (ERROR_FILE_NOT_FOUND as an HRESULT).
inline constexpr HRESULT kRegistryKeyMissing = static_cast<HRESULT>(0x80070002u);

class Registry {
 public:
  virtual ~Registry() = default;
  // Creates the key and any missing parents; an existing key is left as it is.
  virtual HRESULT CreateKey(const WideString& path) = 0;
  virtual HRESULT SetString(const WideString& path, const WideString& name,
                            const WideString& data) = 0;
  // A missing value or key is no failure.
  virtual HRESULT DeleteValue(const WideString& path, const WideString& name) = 0;
  // Deletes the key with its values and everything beneath it; a missing key is no failure.
  virtual HRESULT DeleteTree(const WideString& path) = 0;
  // Deletes the key and its values when it has no subkeys; a missing key is no failure, a key
  // that still has subkeys is left alone (S_FALSE).
  virtual HRESULT DeleteKeyIfLeaf(const WideString& path) = 0;
};

}  // namespace trelm::registry
