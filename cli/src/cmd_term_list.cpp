// Lists the terminals on this machine.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"

namespace kiv::cli {

extern const CommandDef kTermList{
    .path = {"term", "list"},
    .summary = "Terminals on this machine",
    .aliases = {"ls"},
    .read = [](const Matches&, Cli& cli) { cli.command = TermCommand{TermList{}}; },
    .run = run_not_built};

}  // namespace kiv::cli
