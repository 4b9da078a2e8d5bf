#pragma once
// The body of commands whose work is not in this build yet.

#include "cli/src/cli.hpp"
#include "cli/src/cli_error.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"

namespace kiv::cli {

/// Always "unimplemented": "`kiv {}` is not built yet" with the command's path.
RunResult run_not_built(const CommandDef& self, const Cli& cli, CliContext& context);

}  // namespace kiv::cli
