// Tells which account this machine is signed in as.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"

namespace kiv::cli {

extern const CommandDef kWhoami{
    .path = {"whoami"},
    .summary = "Which account this machine is signed in as",
    .read = [](const Matches&, Cli& cli) { cli.command = WhoamiArgs{}; },
    .run = run_not_built};

}  // namespace kiv::cli
