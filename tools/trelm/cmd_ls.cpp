// trelm ls FILE: the storages and streams of a compound file as a tree, one element a line,
// indented two spaces a level, in the directory's order; storages end in '/', streams are followed
// by their size in bytes. Names that cannot be shown as they stand (empty, spaces at an end,
// control characters) are shown quoted, as tools/trelm/element_names.h describes; `trelm cat`
// takes them in the same form.
#include <iostream>
#include <memory>
#include <string>

#include "tools/trelm/commands.h"
#include "tools/trelm/compound_input.h"
#include "tools/trelm/element_names.h"

namespace trelm::tool {

namespace {

bool List(const trelm::cfb::CompoundFile& file, trelm::cfb::EntryIndex storage, int depth) {
  std::vector<trelm::cfb::EntryInfo> children;
  const trelm::cfb::Status status = file.Children(storage, children);
  if (!status.ok()) {
    std::cerr << "trelm ls: damaged compound file (" << status.message << ")\n";
    return false;
  }
  for (const auto& child : children) {
    std::cout << std::string(2 * static_cast<std::size_t>(depth), ' ') << ShownName(child.name);
    if (child.type == trelm::cfb::EntryType::Storage) {
      std::cout << "/\n";
      if (!List(file, child.index, depth + 1)) return false;
    } else {
      std::cout << "  " << child.size << "\n";
    }
  }
  return true;
}

int Ls(const std::string& path) {
  const auto file = OpenCompoundInput("ls", path);
  if (!file) return 1;
  std::cout << "/\n";
  return List(*file, trelm::cfb::kRootEntry, 1) ? 0 : 1;
}

}  // namespace

void RegisterCommand_ls(CLI::App& app, int& status) {
  CLI::App* sub = app.add_subcommand("ls", "list the storages and streams of a compound file");
  auto path = std::make_shared<std::string>();
  sub->add_option("FILE", *path, "compound file")->required();
  sub->callback([path, &status] { status = Ls(*path); });
}

}  // namespace trelm::tool
