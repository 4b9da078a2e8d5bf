// Starts the daemon in the background, or runs it in this process with `--foreground`.
#include "cli/src/cmd_daemon_start.hpp"

#include <fmt/core.h>

#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_entry.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/daemon_start.hpp"
#include "cli/src/daemon_status_view.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

// foreground is true only when the flag was given.
StartArgs StartArgs::read(const Matches& m) { return {.foreground = m.has("foreground")}; }

static RunResult launch_daemon(const CommandDef&, const Cli& cli, CliContext& context) {
  // In the foreground it is exactly `daemon run` without grants or a supervised program.
  if (StartArgs::read(cli.matches).foreground) return run_daemon_command(context, RunArgs{});
  // started tells whether a new daemon was launched or a running one was found. Either way the
  // status is fetched next, so a daemon that does not answer fails the command.
  auto daemon = start_daemon(context);
  if (!daemon) return std::unexpected(daemon.error());
  auto status = fetch_daemon_status(daemon->client);
  if (!status) return std::unexpected(status.error());

  // JSON mode prints a single object with started and the status document, and skips the next-step
  // hint.
  if (context.output.json()) {
    print_json({{"started", daemon->started}, {"status", status_document(*status)}});
    return 0;
  }
  // The version comes from the daemon, so control characters are stripped before it reaches the
  // console.
  const std::string version = strip_controls(status->daemon_version);
  print_ok(context.output,
           daemon->started
               ? fmt::format("daemon {} started (pid {})", version, status->pid)
               : fmt::format("daemon {} already running (pid {})", version, status->pid));
  print_next(context.output, "open a terminal that outlives this window: kiv term new");
  return 0;
}

// An already running daemon is not an error here: the command exits 0 and says so.
extern const CommandDef kDaemonStart{
    .path = {"daemon", "start"},
    .summary = "Start the daemon in the background (nothing happens if it already runs)",
    .args = {{.id = "foreground",
              .long_name = "foreground",
              .help = "Stay in this terminal instead of going to the background"}},
    .run = launch_daemon};

}  // namespace kiv::cli
