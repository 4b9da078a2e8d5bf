#pragma once
// `kiv completions`'s record, read from the parser's matches.

#include <string>

namespace kiv::cli {

struct Matches;

/// `kiv completions`: the shell the script is for.
struct CompletionsArgs {
  std::string shell;  // bash, elvish, fish, powershell or zsh

  /// The record of the command's matched values (defaults and environment filled in).
  static CompletionsArgs read(const Matches& matches);
  bool operator==(const CompletionsArgs&) const = default;
};

}  // namespace kiv::cli
