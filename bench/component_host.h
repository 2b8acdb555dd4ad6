// The component object as a host holds it: created, with a region file loaded.
#pragma once

#include <filesystem>
#include <string>

#include "component/trelm_region_obj.h"
#include "platform/bstr.h"
#include "platform/com_ptr.h"

namespace trelm::bench {

// A component object with `file` loaded; null when it cannot be created or the load fails.
inline ComPtr<ITrelmRegionObj> LoadComponent(const std::filesystem::path& file) {
  ComPtr<ITrelmRegionObj> object;
  CTrelmRegionObj::CreatorClass::CreateInstance(
      nullptr, IID_ITrelmRegionObj, reinterpret_cast<void**>(object.ReleaseAndGetAddressOf()));
  const std::u16string path(file.u16string());
  const Bstr name(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(path.data()),
                                    static_cast<UINT>(path.size())));
  if (!object || FAILED(object->LoadRegion(name.get()))) object.Reset();
  return object;
}

}  // namespace trelm::bench
