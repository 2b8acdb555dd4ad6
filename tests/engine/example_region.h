// The shipped examples as engine tests load them: an example's description, changed by a test,
// written as a region file and loaded as the component loads it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "region/region.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/temp_files.h"
#include "tools/writer/region_writer.h"

namespace trelm::enginetest {

// The description of examples/`name`, from the source tree that TRELM_SOURCE_DIR names.
inline nlohmann::json Example(const char* name) {
  const char* source = std::getenv("TRELM_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(source ? source : ".") / "examples" / name,
                   std::ios::binary);
  return nlohmann::json::parse(in);
}

// Loads examples/`name`, changed by `change`, into `region` through a file in `dir`; the load's
// result.
inline HRESULT LoadExample(CRgnRegion& region, testsupport::TempDir& dir, const char* name,
                           const std::function<void(nlohmann::json&)>& change) {
  nlohmann::json description = Example(name);
  change(description);
  const std::filesystem::path file = dir.File("example.rgn");
  writer::WriteRegionFile(Utf8(file), description);
  return region.Load(testsupport::ToWide(file).c_str());
}

}  // namespace trelm::enginetest
