#pragma once
// The daemon entry: the body of `kiv daemon run`, which `kiv daemon start --foreground` shares.

#include "cli/src/cli_error.hpp"
#include "cli/src/cmd_daemon_run.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"

namespace kiv::cli {

/// Checks the grants, then runs the daemon in this process to its end: 0, or "invalid_argument"
/// for a grant text that is wrong, "failed_precondition" when a daemon already runs here, else
/// "internal".
RunResult run_daemon_command(const CliContext& context, const RunArgs& args);

}  // namespace kiv::cli
