// Shows whether the daemon runs and what it holds.
#include <fmt/core.h>

#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/daemon_status_view.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/rows.hpp"
#include "cli/src/style.hpp"

namespace kiv::cli {

// Exit status when no daemon answers, so scripts can tell it from a failure.
constexpr int kNotRunningStatus = 3;

// Connects without the usual error wrapping so that "no daemon" can be told apart. That case
// reports not running and exits 3; any other connect failure is turned into an error for the home.
static RunResult show_daemon_status(const CommandDef&, const Cli&, CliContext& context) {
  auto client = connect_daemon_raw(context.home);
  if (!client) {
    if (!means_no_daemon(client.error()))
      return std::unexpected(connect_error(context.home, client.error()));
    if (context.output.json()) print_json({{"running", false}});
    print_warning(context.output, "the daemon is not running");
    print_next(context.output, "start it: kiv daemon start");
    return kNotRunningStatus;
  }
  auto status = fetch_daemon_status(*client);
  // A daemon that accepted the connection but fails the status call gives an error, not the
  // not-running status.
  if (!status) return std::unexpected(status.error());

  if (context.output.json()) {
    nlohmann::json document = status_document(*status);
    // running is added only when the status document is an object; a document of any other shape
    // is printed as it is.
    if (document.is_object()) document["running"] = true;
    print_json(document);
    return 0;
  }
  print_ok(context.output, fmt::format("daemon {} running for {}",
                                       paint(kBold, strip_controls(status->daemon_version)),
                                       format_age(status->started_at)));
  // Texts supplied by the daemon are stripped of control characters; the numbers and the local log
  // path are not.
  print_table(context.output,
              {{"pid", std::to_string(status->pid)},
               {"socket", strip_controls(status->endpoint)},
               {"platform", strip_controls(fmt::format("{} {}", status->os, status->arch))},
               {"relay", relay_state_word(*status)},
               {"terminals", std::to_string(status->term_count)},
               {"log", ipc::daemon_log_path(context.home)}});
  if (!status->processes.empty()) {
    ColumnRows rows;
    for (const auto& process : status->processes) {
      // Columns 0 and 4 of each process row are stripped here; the other columns are used as
      // process_row gives them.
      auto row = process_row(process);
      row[0] = strip_controls(row[0]);
      row[4] = strip_controls(row[4]);
      rows.push_back(std::move(row));
    }
    // A blank line separates the summary table from the process columns, which appear only when
    // the daemon reports processes.
    print_line(context.output, "");
    print_columns(context.output, process_headers(), rows);
  }
  return 0;
}

// Takes no arguments.
extern const CommandDef kDaemonStatus{.path = {"daemon", "status"},
                                      .summary = "Is the daemon running, and what does it hold",
                                      .run = show_daemon_status};

}  // namespace kiv::cli
