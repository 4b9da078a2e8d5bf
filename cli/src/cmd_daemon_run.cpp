// Runs the daemon in this process (what `daemon start` runs in the background).
#include "cli/src/cli.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

// main takes `daemon run` to the daemon's own road, so it has no command body.
extern const CommandDef kDaemonRun{
    .path = {"daemon", "run"},
    .summary = "Run the daemon in this terminal (what `start` runs in the background)",
    .args = {
        {.id = "grants", .long_name = "grant", .value_name = "PORT@N=SCOPE",
         .help = "Extra grant for local clients and the supervised VYR: port@N=scope",
         .kind = ArgKind::kRepeated},
        {.id = "spawn", .long_name = "spawn", .value_name = "ARGV",
         .help = "argv of the personal VYR to run under supervision", .kind = ArgKind::kRest},
    },
    .hidden = true,
    .read = [](const Matches& m, Cli& cli) {
      cli.command = DaemonCommand{RunArgs{.grants = m.all("grants"), .spawn = m.all("spawn")}};
    },
};

}  // namespace kiv::cli
