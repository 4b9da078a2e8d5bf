/*
 * Sends a parsed command line either to an external kiv-<name> program or to the run function of
 * the matched built-in command.
 */
#include "cli/src/dispatch.hpp"

#include "cli/src/commands.hpp"
#include "cli/src/external.hpp"

namespace kiv::cli {

RunResult run_cli(const Cli& cli, CliContext& context) {
  if (cli.matches.external) return run_external(context, *cli.matches.external, builtin_names());
  const CommandDef& command = *cli.matches.command;
  return command.run(command, cli, context);
}

}  // namespace kiv::cli
