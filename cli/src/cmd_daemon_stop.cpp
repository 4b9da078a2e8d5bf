// Stops the daemon; its terminals end with it.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"

namespace kiv::cli {

extern const CommandDef kDaemonStop{
    .path = {"daemon", "stop"},
    .summary = "Stop the daemon; its terminals end with it",
    .read = [](const Matches&, Cli& cli) { cli.command = DaemonCommand{DaemonStop{}}; },
    .run = run_not_built};

}  // namespace kiv::cli
