// Registration of trelm's subcommands. Each command adds its subcommand to `app`; the
// subcommand's callback runs the command and stores the process exit status in `status`
// (0 on success). Commands write their errors to stderr themselves, prefixed "trelm <name>: ".
#pragma once

#include <CLI/CLI.hpp>

namespace trelm::tool {

#define TRELM_COMMAND(name) void RegisterCommand_##name(CLI::App& app, int& status);
#include "tools/trelm/commands.def"
#undef TRELM_COMMAND

}  // namespace trelm::tool
