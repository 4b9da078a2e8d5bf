#pragma once
// The parsed command line: global flags, the home and the chosen command with its values.

#include <optional>
#include <string>

#include "cli/src/parser.hpp"

namespace kiv::cli {

/// The parsed command line; the chosen command reads its own record out of `matches`.
struct Cli {
  bool json = false;
  bool no_color = false;
  std::optional<std::string> home;  // --home, else KIV_HOME
  Matches matches;                  // the chosen command, or the words of an external one
};

/// The global flags and the matches of the command line.
Cli read_cli(Matches matches);

}  // namespace kiv::cli
