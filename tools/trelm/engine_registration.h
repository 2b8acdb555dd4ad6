// The render engines the tool can draw with, registered under CLSID_RenderEngine while an
// EngineRegistration lives. "none" is the idle engine, which draws nothing and so shows the
// pipeline (background, grid, conversion) on its own.
#pragma once

#include <string>

#include "platform/com_types.h"

namespace trelm::tool {

class EngineRegistration {
 public:
  EngineRegistration() = default;
  EngineRegistration(const EngineRegistration&) = delete;
  EngineRegistration& operator=(const EngineRegistration&) = delete;
  ~EngineRegistration();

  // E_INVALIDARG for a name the tool does not know.
  HRESULT Register(const std::string& name);

 private:
  DWORD m_cookie = 0;
};

}  // namespace trelm::tool
