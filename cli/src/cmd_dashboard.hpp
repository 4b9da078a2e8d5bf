#pragma once
// `kiv dashboard`'s record, read from the parser's matches.

namespace kiv::cli {

struct Matches;

/// `kiv dashboard`: one snapshot instead of the live screen.
struct DashboardArgs {
  bool once = false;

  /// The record of the command's matched values (defaults and environment filled in).
  static DashboardArgs read(const Matches& matches);
  bool operator==(const DashboardArgs&) const = default;
};

}  // namespace kiv::cli
