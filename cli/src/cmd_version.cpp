// Shows the version of kiv and of the daemon that answers on this machine.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"

namespace kiv::cli {

extern const CommandDef kVersion{
    .path = {"version"},
    .summary = "Version of kiv and of the running daemon",
    .read = [](const Matches&, Cli& cli) { cli.command = VersionArgs{}; },
    .run = run_not_built};

}  // namespace kiv::cli
