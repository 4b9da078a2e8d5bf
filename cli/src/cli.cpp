#include "cli/src/cli.hpp"

#include "cli/src/command_def.hpp"
#include "cli/src/parser.hpp"

namespace kiv::cli {

Cli read_cli(const Matches& matches) {
  Cli cli;
  cli.json = matches.has("json");
  cli.no_color = matches.has("no_color");
  cli.home = matches.value("home");
  if (matches.external) {
    cli.command = External{*matches.external};
  } else {
    cli.leaf = matches.command;
    cli.leaf->read(matches, cli);
  }
  return cli;
}

}  // namespace kiv::cli
