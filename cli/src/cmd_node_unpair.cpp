// Forgets the pairing of this machine.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"

namespace kiv::cli {

extern const CommandDef kNodeUnpair{
    .path = {"node", "unpair"},
    .summary = "Forget the pairing on this machine",
    .read = [](const Matches&, Cli& cli) { cli.command = NodeCommand{NodeUnpair{}}; },
    .run = run_not_built};

}  // namespace kiv::cli
