// The live dashboard of this machine, or one snapshot of it as lines or JSON.
#include "cli/src/cmd_dashboard.hpp"

#include <fmt/core.h>

#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/dashboard_live.hpp"
#include "cli/src/dashboard_snapshot.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/parser.hpp"
#include "cli/src/rows.hpp"
#include "dashboard/src/words.hpp"
#include "platform/src/env.hpp"
#include "platform/src/std_streams.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::cli {

// A single snapshot is chosen when any of these holds: --once is given, JSON output is asked for,
// stdin or stdout is not a console, or TERM is "dumb". Only when none holds does the live screen
// open, because it needs a console on both sides. Example: `kiv dashboard | less` makes stdout a
// pipe, so the snapshot is printed as lines.
static bool wants_one_snapshot(const DashboardArgs& args, const CliContext& context) {
  return args.once || context.output.json() || !platform::is_console(platform::StdStream::kIn) ||
         !platform::is_console(platform::StdStream::kOut) || platform::get_env("TERM") == "dumb";
}

// Every value is converted before anything is printed. A failure on the status or on any terminal
// returns the internal error and leaves stdout empty.
static RunResult print_snapshot_json(const dashboard::DashboardSnapshot& snapshot) {
  // An enumeration value without a name has no JSON form: say so rather than print half.
  const CliError unnamed(ErrorCode::kInternal,
                         "harness/cli: the daemon's answer holds a value without a name");
  auto status = proto::to_value(snapshot.status);
  if (!status) return std::unexpected(unnamed);
  auto terms = nlohmann::json::array();
  for (const auto& term : snapshot.terms) {
    auto value = proto::to_value(term);
    if (!value) return std::unexpected(unnamed);
    terms.push_back(std::move(*value));
  }
  // The document has three keys: module, the daemon status, and the array of terminals in snapshot
  // order.
  print_json(
      {{"module", "harness/cli"}, {"status", std::move(*status)}, {"terms", std::move(terms)}});
  return 0;
}

static void print_snapshot_lines(const Output& out, const dashboard::DashboardSnapshot& snapshot) {
  // A header line with the daemon version and the relay word comes first, then one column row per
  // terminal.
  print_line(out, fmt::format("kiv · Tarnwick | daemon {} | hub {}",
                              display_text(snapshot.status.daemon_version),
                              dashboard::relay_word(snapshot.status.relay)));
  ColumnRows rows;
  for (const auto& term : snapshot.terms) rows.push_back(terminal_summary_row(term));
  print_columns(out, terminal_summary_headers(), rows);
  // An empty list still prints the column headers, then this hint below them.
  if (snapshot.terms.empty()) print_line(out, "No terminals. Open one: kiv term new");
}

DashboardArgs DashboardArgs::read(const Matches& m) { return {.once = m.has("once")}; }

static RunResult run_dashboard(const CommandDef&, const Cli& cli, CliContext& context) {
  const DashboardArgs args = DashboardArgs::read(cli.matches);
  if (!wants_one_snapshot(args, context)) {
    // Colour is dropped for --no-color or for a NO_COLOR that is set and non-empty; NO_COLOR set
    // to an empty value keeps colour.
    const bool monochrome = cli.no_color || platform::get_env_nonempty("NO_COLOR").has_value();
    return run_live_dashboard(context.home, monochrome);
  }
  // Errors from taking the snapshot are passed up unchanged. JSON output is checked again here
  // because it is one of the reasons a snapshot was chosen.
  auto snapshot = run_dashboard_snapshot(context.home);
  if (!snapshot) return std::unexpected(snapshot.error());
  if (context.output.json()) return print_snapshot_json(*snapshot);
  print_snapshot_lines(context.output, *snapshot);
  return 0;
}

extern const CommandDef kDashboard{
    .path = {"dashboard"},
    .summary = "Live dashboard of this machine: daemon, terminals and activity",
    .aliases = {"ui"},
    .args = {{.id = "once",
              .long_name = "once",
              .help = "Print one snapshot instead of opening the interactive dashboard"}},
    .run = run_dashboard};

}  // namespace kiv::cli
