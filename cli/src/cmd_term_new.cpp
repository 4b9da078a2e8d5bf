// Opens a terminal held by the daemon and attaches to it.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

static void read_new_args(const Matches& m, Cli& cli) {
  cli.command = TermCommand{NewArgs{.title = m.value("title"),
                                    .cwd = m.value("cwd"),
                                    .detach = m.has("detach"),
                                    .argv = m.all("argv")}};
}

extern const CommandDef kTermNew{
    .path = {"term", "new"},
    .summary = "Open a terminal (your login shell, or a program after --) and attach to it",
    .args = {
        {.id = "title", .long_name = "title", .short_name = 't', .value_name = "TITLE",
         .help = "Name shown in lists and tabs", .kind = ArgKind::kOption},
        {.id = "cwd", .long_name = "cwd", .value_name = "CWD",
         .help = "Working directory (default: home)", .kind = ArgKind::kOption,
         .type = ValueType::kPath},
        {.id = "detach", .long_name = "detach", .short_name = 'd',
         .help = "Open it and leave it running in the background"},
        {.id = "argv", .value_name = "ARGV",
         .help = "Program and arguments instead of the login shell: kiv term new -- htop",
         .kind = ArgKind::kAfterDashes},
    },
    .read = read_new_args,
    .run = run_not_built};

}  // namespace kiv::cli
