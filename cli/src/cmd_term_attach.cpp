// Attaches the console to a terminal, replaying what was missed.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

extern const CommandDef kTermAttach{
    .path = {"term", "attach"},
    .summary = "Come back to a terminal; it replays what you missed",
    .aliases = {"a"},
    .args = {
        {.id = "id", .value_name = "ID",
         .help = "Terminal id, or a unique prefix of it, or its title (default: the newest)",
         .kind = ArgKind::kPositional},
        {.id = "from", .long_name = "from", .value_name = "FROM",
         .help = "Replay from this byte offset instead of the whole buffer",
         .kind = ArgKind::kOption, .type = ValueType::kUnsigned, .default_value = "0"},
    },
    .read = [](const Matches& m, Cli& cli) {
      cli.command = TermCommand{AttachArgs{.id = m.value("id"), .from = m.number("from")}};
    },
    .run = run_not_built};

}  // namespace kiv::cli
