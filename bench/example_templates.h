// The example templates of examples/ for the benchmarks: loaded, scaled, and written as region
// files.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace trelm::bench {

// examples/ of the source tree (TRELM_SOURCE_DIR, else found from this file's place).
std::filesystem::path ExamplesDir();

// The description of examples/<name>.json at `scale` times its size: canvas, rectangles, font
// sizes, the lengths of the shape and text styles and the effect's distances (all in pixels);
// with effect mode 0 when `effect` is false.
nlohmann::json ScaledExample(const std::string& name, int scale, bool effect);

// Writes `description` as a region file under the temporary directory; the path, or empty when
// it cannot be written.
std::filesystem::path WriteTemplate(const nlohmann::json& description, const std::string& stem);

}  // namespace trelm::bench
