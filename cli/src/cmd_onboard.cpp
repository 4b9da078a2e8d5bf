// Walks a new machine through daemon, sign-in and pairing.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

extern const CommandDef kOnboard{
    .path = {"onboard"},
    .summary =
        "From this terminal to a working Tarnwick: daemon, sign in, pairing; safe to run again",
    .args = {{.id = "no_input", .long_name = "no-input",
              .help = "Never ask: report what is missing and stop"}},
    .read = [](const Matches& m, Cli& cli) { cli.command = OnboardArgs{.no_input = m.has("no_input")}; },
    .run = run_not_built};

}  // namespace kiv::cli
