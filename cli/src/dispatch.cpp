#include "cli/src/dispatch.hpp"

#include "cli/src/commands.hpp"
#include "cli/src/external.hpp"

namespace kiv::cli {

RunResult run_cli(const Cli& cli, CliContext& context) {
  if (const auto* external = std::get_if<External>(&cli.command)) {
    return run_external(context, external->args, builtin_names());
  }
  return cli.leaf->run(*cli.leaf, cli, context);
}

}  // namespace kiv::cli
