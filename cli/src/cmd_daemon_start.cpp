// Starts the daemon in the background, or hands over to it in the foreground.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

extern const CommandDef kDaemonStart{
    .path = {"daemon", "start"},
    .summary = "Start the daemon in the background (nothing happens if it already runs)",
    .args = {{.id = "foreground", .long_name = "foreground",
              .help = "Stay in this terminal instead of going to the background"}},
    .read = [](const Matches& m, Cli& cli) {
      cli.command = DaemonCommand{StartArgs{.foreground = m.has("foreground")}};
    },
    .run = run_not_built};

}  // namespace kiv::cli
