// The registrar's registry bound to the system registry under HKEY_CLASSES_ROOT.
#pragma once

#include "platform/registry/registry.h"

namespace trelm::registry {

class Win32Registry : public Registry {
 public:
  HRESULT CreateKey(const WideString& path) override;
  HRESULT SetString(const WideString& path, const WideString& name,
                    const WideString& data) override;
  HRESULT DeleteValue(const WideString& path, const WideString& name) override;
  HRESULT DeleteTree(const WideString& path) override;
  HRESULT DeleteKeyIfLeaf(const WideString& path) override;
};

}  // namespace trelm::registry
