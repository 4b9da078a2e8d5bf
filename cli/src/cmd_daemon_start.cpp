// Starts the daemon in the background (`--foreground` is taken by main before this).
#include <fmt/core.h>

#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/daemon_start.hpp"
#include "cli/src/daemon_status_view.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

static RunResult launch_daemon(const CommandDef&, const Cli&, CliContext& context) {
  auto daemon = start_daemon(context);
  if (!daemon) return std::unexpected(daemon.error());
  auto status = fetch_daemon_status(daemon->client);
  if (!status) return std::unexpected(status.error());

  if (context.json) {
    print_json({{"started", daemon->started}, {"status", status_document(*status)}});
    return 0;
  }
  const std::string version = strip_controls(status->daemon_version);
  print_ok(false, daemon->started ? fmt::format("daemon {} started (pid {})", version, status->pid)
                                  : fmt::format("daemon {} already running (pid {})", version, status->pid));
  print_next(false, "open a terminal that outlives this window: kiv term new");
  return 0;
}

extern const CommandDef kDaemonStart{
    .path = {"daemon", "start"},
    .summary = "Start the daemon in the background (nothing happens if it already runs)",
    .args = {{.id = "foreground", .long_name = "foreground",
              .help = "Stay in this terminal instead of going to the background"}},
    .read = [](const Matches& m, Cli& cli) {
      cli.command = DaemonCommand{StartArgs{.foreground = m.has("foreground")}};
    },
    .run = launch_daemon};

}  // namespace kiv::cli
