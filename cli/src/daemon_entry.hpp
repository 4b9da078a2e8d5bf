#pragma once
// The daemon's road: `kiv daemon run` and `kiv daemon start --foreground`.

#include "cli/src/cli.hpp"
#include "cli/src/context.hpp"

namespace kiv::cli {

/// Checks the grants, runs the daemon in this process to its end and prints its failure;
/// gives 0, 1 (the daemon failed) or 2 (a grant text is wrong).
int run_daemon_command(const CliContext& context, const RunArgs& args);

/// The RunArgs when `cli` takes the daemon's road, else none.
std::optional<RunArgs> daemon_road(const Cli& cli);

}  // namespace kiv::cli
