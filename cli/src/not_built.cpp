/*
 * Serves as the run function for commands that have no work yet, always returning an
 * "unimplemented" error that names the command.
 */
#include "cli/src/not_built.hpp"

#include <fmt/core.h>

#include "cli/src/commands.hpp"

namespace kiv::cli {

RunResult run_not_built(const CommandDef& self, const Cli&, CliContext&) {
  std::string path = full_name(self).substr(4);  // without "kiv "
  return std::unexpected(CliError("unimplemented", fmt::format("`kiv {}` is not built yet", path)));
}

}  // namespace kiv::cli
