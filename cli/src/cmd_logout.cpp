// Signs this machine out and forgets its credentials.
#include "cli/src/cli.hpp"
#include "cli/src/not_built.hpp"

namespace kiv::cli {

extern const CommandDef kLogout{
    .path = {"logout"},
    .summary = "Sign this machine out and forget its credentials",
    .read = [](const Matches&, Cli& cli) { cli.command = LogoutArgs{}; },
    .run = run_not_built};

}  // namespace kiv::cli
