#pragma once
// `kiv term kill`'s record, read from the parser's matches.

#include <string>

namespace kiv::cli {

struct Matches;

/// `kiv term kill`: which terminal, and whether to skip the hangup.
struct KillArgs {
  std::string id;
  bool force = false;

  /// The record of the command's matched values (defaults and environment filled in).
  static KillArgs read(const Matches& matches);
  bool operator==(const KillArgs&) const = default;
};

}  // namespace kiv::cli
