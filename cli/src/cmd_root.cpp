// The root command `kiv`: the global options every subcommand accepts.
#include "cli/src/command_def.hpp"

namespace kiv::cli {

extern const CommandDef kRoot{
    .path = {},
    .summary = "Tarnwick on this machine: sign in, keep terminals alive, map a repository",
    .args = {
        {.id = "json",
         .long_name = "json",
         .help = "Print one JSON document on stdout, for scripts and agents",
         .global = true},
        {.id = "no_color",
         .long_name = "no-color",
         .help = "No colors (also NO_COLOR=1)",
         .global = true},
        {.id = "home",
         .long_name = "home",
         .value_name = "DIR",
         .help = "Where kiv keeps its files (default ~/.kiv)",
         .kind = ArgKind::kOption,
         // An empty home would be the current directory: a script's unset variable must
         // not scatter kiv's files wherever it runs.
         .type = ValueType::kPath,
         .non_empty = true,
         .env = "KIV_HOME",
         .global = true},
    }};

}  // namespace kiv::cli
