// Opening a compound file for a subcommand, with the error messages the tool prints.
#pragma once

#include <memory>
#include <string>

#include "platform/cfb/compound_file.h"

namespace trelm::tool {

// Opens `path`; on failure prints "trelm <command>: <path>: <reason>" to stderr and returns null.
std::unique_ptr<trelm::cfb::CompoundFile> OpenCompoundInput(const std::string& command,
                                                            const std::string& path);

}  // namespace trelm::tool
