/*
 * Turns an example's JSON into a region file that a benchmark can load. ScaledExample parses the
 * description and multiplies the chosen pixel lengths in place, then WriteTemplate passes the
 * result to the region writer. Nothing is kept between calls, and removing the written file is
 * left to the caller.
 */
#include "bench/example_templates.h"

#include <cstdlib>
#include <fstream>

#include "tools/writer/region_writer.h"

namespace trelm::bench {
namespace {

using nlohmann::json;

// Integers stay integers, so 1920 at scale 2 becomes 3840 and not 3840.0; a value that is not a
// number is left alone.
void Scale(json& value, int scale) {
  if (value.is_number_integer()) {
    value = value.get<std::int64_t>() * scale;
  } else if (value.is_number()) {
    value = value.get<double>() * scale;
  }
}

// The contains check matters: operator[] on a mutable json object would insert a null for an
// absent key.
void ScaleKeys(json& object, std::initializer_list<const char*> keys, int scale) {
  for (const char* key : keys) {
    if (object.contains(key)) Scale(object[key], scale);
  }
}

}  // namespace

std::filesystem::path ExamplesDir() {
  if (const char* source = std::getenv("TRELM_SOURCE_DIR")) {
    return std::filesystem::path(source) / "examples";
  }
  // Two parent_path calls strip the file name, then bench/.
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "examples";
}

json ScaledExample(const std::string& name, int scale, bool effect) {
  std::ifstream in(ExamplesDir() / (name + ".json"), std::ios::binary);
  json d = json::parse(in);
  if (!effect) d["region"]["effectMode"] = 0;
  if (scale == 1) return d;
  ScaleKeys(d["region"], {"width", "height"}, scale);
  for (json& object : d["objects"]["objects"]) {
    for (json& v : object["rect"]) Scale(v, scale);
    if (!object.contains("pages")) continue;
    for (json& page : object["pages"]) {
      for (json& paragraph : page["paragraphs"]) ScaleKeys(paragraph, {"value3202"}, scale);
    }
  }
  json& engine = d["engine"];
  for (json& style : engine["shapeStyles"]) {
    ScaleKeys(style, {"strokeWidth", "lineThickness"}, scale);
    // A negative radius keeps its value at every scale: -1 stays -1, not -2.
    if (style.contains("cornerRadius") && style["cornerRadius"].is_number() &&
        style["cornerRadius"].get<double>() >= 0) {
      Scale(style["cornerRadius"], scale);
    }
  }
  for (json& style : engine["textStyles"]) ScaleKeys(style, {"shadowDx", "shadowDy"}, scale);
  ScaleKeys(engine["effect"], {"shadowDx", "shadowDy", "blurRadius"}, scale);
  return d;
}

std::filesystem::path WriteTemplate(const json& description, const std::string& stem) {
  // The same stem overwrites the same file, so callers put the width in it.
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("trelm-bench-" + stem + ".rgn");
  try {
    writer::WriteRegionFile(file.string(), description);
  } catch (const std::exception&) {
    return {};
  }
  return file;
}

}  // namespace trelm::bench
