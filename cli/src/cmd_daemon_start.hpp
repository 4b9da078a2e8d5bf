#pragma once
// `kiv daemon start`'s record, read from the parser's matches.

namespace kiv::cli {

struct Matches;

/// `kiv daemon start`: in the background, or in this process.
struct StartArgs {
  bool foreground = false;

  /// The record of the command's matched values (defaults and environment filled in).
  static StartArgs read(const Matches& matches);
  bool operator==(const StartArgs&) const = default;
};

}  // namespace kiv::cli
