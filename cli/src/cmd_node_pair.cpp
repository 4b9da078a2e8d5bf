// Pairs this machine with the account's hub by a one-time code.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

static void read_pair_args(const Matches& m, Cli& cli) {
  cli.command = NodeCommand{PairArgs{.code = m.value("code").value_or(""),
                                     .hub = m.value("hub").value_or(""),
                                     .name = m.value("name")}};
}

extern const CommandDef kNodePair{
    .path = {"node", "pair"},
    .summary = "Pair this machine with your account by the one-time code from the app",
    .args = {
        {.id = "code", .value_name = "CODE", .help = "One-time pair code shown in Tarnwick",
         .kind = ArgKind::kPositional, .required = true},
        {.id = "hub", .long_name = "hub", .value_name = "HUB",
         .help = "Hub of your account: wss://<host>/hub/<account>/connect",
         .kind = ArgKind::kOption, .required = true, .env = "KIV_HUB"},
        {.id = "name", .long_name = "name", .value_name = "NAME",
         .help = "Name in your device list (default: the hostname)", .kind = ArgKind::kOption},
    },
    .read = read_pair_args,
    .run = run_not_built};

}  // namespace kiv::cli
