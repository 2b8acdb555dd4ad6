// trelm cat FILE 'Region Storage/Region Stream': one stream's bytes to standard output. The path
// names its elements as `trelm ls` shows them: as they are, or quoted with escapes (""/"x" is the
// stream "x" in the storage with the empty name; tools/trelm/element_names.h). Its messages name
// the path the same way.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "tools/trelm/commands.h"
#include "tools/trelm/compound_input.h"
#include "tools/trelm/element_names.h"

namespace trelm::tool {

namespace {

int Cat(const std::string& path, const std::string& streamPath) {
  std::vector<std::u16string> elements;
  std::string error;
  if (!ParseElementPath(streamPath, elements, error)) {
    std::cerr << "trelm cat: \"" << streamPath << "\": " << error << "\n";
    return 1;
  }
  const auto file = OpenCompoundInput("cat", path);
  if (!file) return 1;
  trelm::cfb::EntryInfo entry = file->Root();
  for (const std::u16string& element : elements) {
    trelm::cfb::Status status = entry.type == trelm::cfb::EntryType::Storage
                                    ? file->Find(entry.index, element, entry)
                                    : trelm::cfb::Status{STG_E_FILENOTFOUND, "passes a stream"};
    if (status.code == STG_E_FILENOTFOUND) {
      std::cerr << "trelm cat: " << path << ": no stream " << ShownPath(elements) << "\n";
      return 1;
    }
    if (!status.ok()) {
      std::cerr << "trelm cat: " << path << ": damaged compound file (" << status.message << ")\n";
      return 1;
    }
  }
  if (entry.type != trelm::cfb::EntryType::Stream) {
    std::cerr << "trelm cat: " << path << ": " << ShownPath(elements) << " is a storage\n";
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  const trelm::cfb::Status status = file->ReadStream(entry.index, bytes);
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
  sub->add_option("STREAM", *stream,
                  "path of the stream, '/' between elements; a name as `trelm ls` shows it, "
                  "quoted where it must be (\"\" is the empty name)")
      ->required();
  sub->callback([path, stream, &status] { status = Cat(*path, *stream); });
}

}  // namespace trelm::tool
