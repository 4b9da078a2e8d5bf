// Tells whether this machine is paired and its hub connected.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"

namespace kiv::cli {

extern const CommandDef kNodeStatus{
    .path = {"node", "status"},
    .summary = "Is this machine paired, and is the hub connected",
    .read = [](const Matches&, Cli& cli) { cli.command = NodeCommand{NodeStatus{}}; },
    .run = run_not_built};

}  // namespace kiv::cli
