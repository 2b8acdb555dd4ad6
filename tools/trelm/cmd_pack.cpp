// trelm pack DESCRIPTION.json OUT.rgn: writes the region file that a JSON description describes
// (the schema: tools/writer/region_schema.md). Then it warns, on stderr, of photos whose text box
// would never name them or would name them a draw late (photo_text_check.h); the file is written
// all the same.
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/trelm/commands.h"
#include "tools/trelm/photo_text_check.h"
#include "tools/writer/region_writer.h"

namespace trelm::tool {

namespace {

int Pack(const std::string& input, const std::string& output) {
  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << "trelm pack: " << input << ": cannot open\n";
    return 1;
  }
  nlohmann::json description;
  try {
    description = nlohmann::json::parse(in);
  } catch (const nlohmann::json::parse_error& e) {
    std::cerr << "trelm pack: " << input << ": not JSON: " << e.what() << "\n";
    return 1;
  }
  try {
    trelm::writer::WriteRegionFile(output, description);
  } catch (const std::invalid_argument& e) {
    std::cerr << "trelm pack: " << input << ": " << e.what() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "trelm pack: " << output << ": " << e.what() << "\n";
    return 1;
  }
  for (const std::string& problem : CheckPhotoTexts(output)) {
    std::cerr << "trelm pack: " << input << ": warning: " << problem << "\n";
  }
  return 0;
}

}  // namespace

void RegisterCommand_pack(CLI::App& app, int& status) {
  CLI::App* sub = app.add_subcommand("pack", "write a region file from a JSON description");
  auto input = std::make_shared<std::string>();
  auto output = std::make_shared<std::string>();
  sub->add_option("DESCRIPTION", *input, "JSON description of the region")->required();
  sub->add_option("OUT", *output, "region file to write")->required();
  sub->callback([input, output, &status] { status = Pack(*input, *output); });
}

}  // namespace trelm::tool
