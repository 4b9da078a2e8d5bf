#pragma once
// run_cli: the body of every subcommand.

#include "cli/src/cli.hpp"
#include "cli/src/cli_error.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"

namespace kiv::cli {

/// Runs the chosen command's body and hands back its exit status or its error, unprinted.
RunResult run_cli(const Cli& cli, CliContext& context);

}  // namespace kiv::cli
