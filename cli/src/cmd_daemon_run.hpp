#pragma once
// `kiv daemon run`'s record, read from the parser's matches.

#include <string>
#include <vector>

namespace kiv::cli {

struct Matches;

/// `kiv daemon run`: the grant texts (unchecked here) and the agent's argv.
struct RunArgs {
  std::vector<std::string> grants;
  std::vector<std::string> spawn;

  /// The record of the command's matched values (defaults and environment filled in).
  static RunArgs read(const Matches& matches);
  bool operator==(const RunArgs&) const = default;
};

}  // namespace kiv::cli
