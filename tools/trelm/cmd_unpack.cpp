// trelm unpack FILE.rgn: the JSON description of a region file (tools/writer/region_schema.md),
// on standard output; `trelm pack` of it writes a file with the same streams, byte for byte.
#include <algorithm>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/trelm/commands.h"
#include "tools/trelm/compound_input.h"
#include "tools/writer/region_unpack.h"

namespace trelm::tool {

namespace {

// JSON indented two spaces a level, with arrays of numbers and strings on one line
// (rectangles, value lists), which keeps a description readable.
void Print(std::ostream& out, const nlohmann::json& value, int depth) {
  const std::string indent(2 * static_cast<std::size_t>(depth + 1), ' ');
  const std::string close(2 * static_cast<std::size_t>(depth), ' ');
  if (value.is_object() && !value.empty()) {
    out << "{\n";
    std::size_t k = 0;
    for (const auto& [key, item] : value.items()) {
      out << indent << nlohmann::json(key).dump() << ": ";
      Print(out, item, depth + 1);
      out << (++k < value.size() ? ",\n" : "\n");
    }
    out << close << "}";
  } else if (value.is_array() && !value.empty() &&
             std::any_of(value.begin(), value.end(),
                         [](const nlohmann::json& v) { return v.is_structured(); })) {
    out << "[\n";
    for (std::size_t k = 0; k < value.size(); ++k) {
      out << indent;
      Print(out, value[k], depth + 1);
      out << (k + 1 < value.size() ? ",\n" : "\n");
    }
    out << close << "]";
  } else {
    out << value.dump();
  }
}

int Unpack(const std::string& path) {
  const auto file = OpenCompoundInput("unpack", path);
  if (!file) return 1;
  trelm::writer::Unpacked unpacked;
  try {
    unpacked = trelm::writer::UnpackRegion(*file);
  } catch (const std::invalid_argument& e) {
    std::cerr << "trelm unpack: " << path << ": " << e.what() << "\n";
    return 1;
  }
  for (const std::string& stream : unpacked.rawFallbacks) {
    std::cerr << "trelm unpack: warning: " << path << ": the " << stream
              << " stream is given record by record in raw form\n";
  }
  Print(std::cout, unpacked.description, 0);
  std::cout << "\n";
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "trelm unpack: cannot write to standard output\n";
    return 1;
  }
  return 0;
}

}  // namespace

void RegisterCommand_unpack(CLI::App& app, int& status) {
  CLI::App* sub =
      app.add_subcommand("unpack", "print the JSON description of a region file (see pack)");
  auto path = std::make_shared<std::string>();
  sub->add_option("FILE", *path, "region file")->required();
  sub->callback([path, &status] { status = Unpack(*path); });
}

}  // namespace trelm::tool
