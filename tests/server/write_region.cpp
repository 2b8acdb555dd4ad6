// Writes the region file of the server's client tests from its JSON description:
//   server-write-region DESCRIPTION.json OUT.rgn
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "tools/writer/region_writer.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: server-write-region DESCRIPTION.json OUT.rgn\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    trelm::writer::WriteRegionFile(argv[2], nlohmann::json::parse(in));
  } catch (const std::exception& e) {
    std::cerr << "server-write-region: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
