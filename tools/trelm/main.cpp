// trelm: builds and examines region files. Each subcommand lives in its own cmd_<name>.cpp and is
// listed in commands.def.
#include <exception>
#include <iostream>

#include "tools/trelm/commands.h"

int main(int argc, char** argv) {
  CLI::App app{"trelm: builds and examines region files", "trelm"};
  app.require_subcommand(1, 1);
  int status = 0;
#define TRELM_COMMAND(name) trelm::tool::RegisterCommand_##name(app, status);
#include "tools/trelm/commands.def"
#undef TRELM_COMMAND
  if (argc > 1 && argv[1][0] != '-') {
    const auto known =
        app.get_subcommands([&](const CLI::App* sub) { return sub->get_name() == argv[1]; });
    if (known.empty()) {
      std::cerr << "trelm: unknown command \"" << argv[1] << "\"; see trelm --help\n";
      return 1;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::cerr << "trelm: " << e.what() << "\n";
    return 1;
  }
  return status;
}
