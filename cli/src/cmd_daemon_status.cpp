// Shows whether the daemon runs and what it holds.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"

namespace kiv::cli {

extern const CommandDef kDaemonStatus{
    .path = {"daemon", "status"},
    .summary = "Is the daemon running, and what does it hold",
    .read = [](const Matches&, Cli& cli) { cli.command = DaemonCommand{DaemonStatus{}}; },
    .run = run_not_built};

}  // namespace kiv::cli
