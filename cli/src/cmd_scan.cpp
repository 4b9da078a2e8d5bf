// Maps a repository: languages, directories, files and lines.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

static void read_scan_args(const Matches& m, Cli& cli) {
  cli.command = ScanArgs{.path = m.value("path").value_or("."),
                         .depth = m.number("depth"),
                         .top = m.number("top"),
                         .hidden = m.has("hidden")};
}

extern const CommandDef kScan{
    .path = {"scan"},
    .summary = "A repository as a map: languages, directories, files and lines",
    .aliases = {"map"},
    .args = {
        {.id = "path", .value_name = "PATH", .help = "Directory to scan",
         .kind = ArgKind::kPositional, .type = ValueType::kPath, .default_value = "."},
        {.id = "depth", .long_name = "depth", .value_name = "DEPTH",
         .help = "How many directory levels the directory table breaks down",
         .kind = ArgKind::kOption, .type = ValueType::kUnsigned, .default_value = "2"},
        {.id = "top", .long_name = "top", .value_name = "TOP", .help = "How many directories to show",
         .kind = ArgKind::kOption, .type = ValueType::kUnsigned, .default_value = "15"},
        {.id = "hidden", .long_name = "hidden", .help = "Include hidden files and directories"},
    },
    .read = read_scan_args,
    .run = run_not_built};

}  // namespace kiv::cli
