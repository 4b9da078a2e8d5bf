// Ends a terminal and its program.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

extern const CommandDef kTermKill{
    .path = {"term", "kill"},
    .summary = "End a terminal and its program",
    .args = {
        {.id = "id", .value_name = "ID", .help = "Terminal id, unique prefix or title",
         .kind = ArgKind::kPositional, .required = true},
        {.id = "force", .long_name = "force", .short_name = 'f',
         .help = "Kill at once instead of a hangup first"},
    },
    .read = [](const Matches& m, Cli& cli) {
      cli.command = TermCommand{KillArgs{.id = m.value("id").value_or(""), .force = m.has("force")}};
    },
    .run = run_not_built};

}  // namespace kiv::cli
