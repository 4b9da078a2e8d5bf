/*
 * Copies the global flags out of the matches, then moves the matches into the Cli.
 */
#include "cli/src/cli.hpp"

namespace kiv::cli {

Cli read_cli(Matches matches) {
  Cli cli{.json = matches.has("json"),
          .no_color = matches.has("no_color"),
          .home = matches.value("home")};
  cli.matches = std::move(matches);
  return cli;
}

}  // namespace kiv::cli
