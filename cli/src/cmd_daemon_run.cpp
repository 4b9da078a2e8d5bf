// Runs the daemon in this process (what `daemon start` runs in the background).
#include "cli/src/cmd_daemon_run.hpp"

#include "cli/src/cli.hpp"
#include "cli/src/daemon_entry.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

// Both lists keep the order in which they were matched. The grant texts pass through unchecked,
// and the spawn list holds the words taken as the rest of the line.
RunArgs RunArgs::read(const Matches& m) {
  return {.grants = m.all("grants"), .spawn = m.all("spawn")};
}

// The command definition is not used; the record is reread from the matches and handed to the
// shared daemon entry.
static RunResult run_daemon_here(const CommandDef&, const Cli& cli, CliContext& context) {
  return run_daemon_command(context, RunArgs::read(cli.matches));
}

// Marked hidden; `daemon start` runs the same entry, in the background or with --foreground.
extern const CommandDef kDaemonRun{
    .path = {"daemon", "run"},
    .summary = "Run the daemon in this terminal (what `start` runs in the background)",
    .args =
        {
            {.id = "grants",
             .long_name = "grant",
             .value_name = "PORT@N=SCOPE",
             .help = "Extra grant for local clients and the supervised VYR: port@N=scope",
             .kind = ArgKind::kRepeated},
            {.id = "spawn",
             .long_name = "spawn",
             .value_name = "ARGV",
             .help = "argv of the personal VYR to run under supervision",
             .kind = ArgKind::kRest},
        },
    .hidden = true,
    .run = run_daemon_here,
};

}  // namespace kiv::cli
