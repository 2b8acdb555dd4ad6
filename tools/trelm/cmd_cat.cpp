// trelm cat FILE 'Region Storage/Region Stream': one stream's bytes to standard output.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "tools/trelm/commands.h"
#include "tools/trelm/compound_input.h"

namespace trelm::tool {

namespace {

int Cat(const std::string& path, const std::string& streamPath) {
  const auto file = OpenCompoundInput("cat", path);
  if (!file) return 1;
  trelm::cfb::EntryInfo entry;
  trelm::cfb::Status status = file->FindPath(std::string_view(streamPath), entry);
  if (!status.ok()) {
    std::cerr << "trelm cat: " << path << ": no stream \"" << streamPath << "\"\n";
    return 1;
  }
  if (entry.type != trelm::cfb::EntryType::Stream) {
    std::cerr << "trelm cat: " << path << ": \"" << streamPath << "\" is a storage\n";
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  status = file->ReadStream(entry.index, bytes);
  if (!status.ok()) {
    std::cerr << "trelm cat: " << path << ": damaged compound file (" << status.message << ")\n";
    return 1;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout)) {
    std::cerr << "trelm cat: cannot write to standard output\n";
    return 1;
  }
  return 0;
}

}  // namespace

void RegisterCommand_cat(CLI::App& app, int& status) {
  CLI::App* sub = app.add_subcommand("cat", "write one stream of a compound file to stdout");
  auto path = std::make_shared<std::string>();
  auto stream = std::make_shared<std::string>();
  sub->add_option("FILE", *path, "compound file")->required();
  sub->add_option("STREAM", *stream, "path of the stream, '/' between elements")->required();
  sub->callback([path, stream, &status] { status = Cat(*path, *stream); });
}

}  // namespace trelm::tool
