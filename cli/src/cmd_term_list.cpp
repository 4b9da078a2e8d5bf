// Lists the terminals on this machine.
#include <fmt/core.h>

#include "cli/src/cli.hpp"
#include "cli/src/command_def.hpp"
#include "cli/src/context.hpp"
#include "cli/src/daemon_link.hpp"
#include "cli/src/formats.hpp"
#include "cli/src/json_output.hpp"
#include "cli/src/output.hpp"
#include "cli/src/style.hpp"
#include "cli/src/term_lookup.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::cli {

// Builds one row in the order of the header list in list_terminals; a terminal with no reported
// size gets an empty SIZE cell, and cols 80 with rows 24 gives "80x24". Text from the daemon is
// passed through strip_controls.
static std::vector<std::string> term_row(const proto::TermInfo& term) {
  return {paint(kBold, strip_controls(term.id)),
          strip_controls(term.title),
          terminal_state_word(term),
          term.size ? fmt::format("{}x{}", term.size->cols, term.size->rows) : "",
          format_size(term.output_end),
          format_age(term.created_at),
          strip_controls(term.cwd)};
}

// JSON mode always prints a "terms" array, even an empty one; only plain mode turns an empty list
// into a hint.
static RunResult list_terminals(const CommandDef&, const Cli&, CliContext& context) {
  auto client = connect_daemon(context.home);
  if (!client) return std::unexpected(client.error());
  auto terms = fetch_terminal_list(*client);
  if (!terms) return std::unexpected(terms.error());

  if (context.output.json()) {
    auto values = nlohmann::json::array();
    // A terminal that to_value cannot convert becomes null instead of being dropped, so the array
    // keeps one entry per terminal.
    for (const auto& term : *terms) values.push_back(proto::to_value(term).value_or(nullptr));
    print_json({{"terms", std::move(values)}});
    return 0;
  }
  // This check comes after the JSON branch, so scripts get an empty array while people get the
  // hint.
  if (terms->empty()) {
    print_line(context.output, paint(kDimmed, "no terminals yet"));
    print_next(context.output, "open one that outlives this window: kiv term new");
    return 0;
  }
  ColumnRows rows;
  for (const auto& term : *terms) rows.push_back(term_row(term));
  print_columns(context.output, {"ID", "TITLE", "STATE", "SIZE", "OUTPUT", "AGE", "CWD"}, rows);
  // The leading newline sets the footer apart from the table.
  print_line(context.output,
             paint(kDimmed, "\nattach: kiv term attach <id>   leave a terminal: Ctrl+]"));
  return 0;
}

// With the alias here and "t" on the group, `kiv t ls` also lists.
extern const CommandDef kTermList{.path = {"term", "list"},
                                  .summary = "Terminals on this machine",
                                  .aliases = {"ls"},
                                  .run = list_terminals};

}  // namespace kiv::cli
