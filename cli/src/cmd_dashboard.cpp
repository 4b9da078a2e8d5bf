// The live dashboard of this machine.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

extern const CommandDef kDashboard{
    .path = {"dashboard"},
    .summary = "Live dashboard of this machine: daemon, terminals and activity",
    .aliases = {"ui"},
    .args = {{.id = "once", .long_name = "once",
              .help = "Print one snapshot instead of opening the interactive dashboard"}},
    .read = [](const Matches& m, Cli& cli) { cli.command = DashboardArgs{.once = m.has("once")}; },
    .run = run_not_built};

}  // namespace kiv::cli
