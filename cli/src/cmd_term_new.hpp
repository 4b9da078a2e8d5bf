#pragma once
// `kiv term new`'s record, read from the parser's matches.

#include <optional>
#include <string>
#include <vector>

namespace kiv::cli {

struct Matches;

/// `kiv term new`: its title and directory, whether to attach, and the program to run.
struct NewArgs {
  std::optional<std::string> title;
  std::optional<std::string> cwd;
  bool detach = false;
  std::vector<std::string> argv;  // the words after "--"; empty for the login shell

  /// The record of the command's matched values (defaults and environment filled in).
  static NewArgs read(const Matches& matches);
  bool operator==(const NewArgs&) const = default;
};

}  // namespace kiv::cli
