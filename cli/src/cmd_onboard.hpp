#pragma once
// `kiv onboard`'s record, read from the parser's matches.

namespace kiv::cli {

struct Matches;

/// `kiv onboard`: whether it may ask anything.
struct OnboardArgs {
  bool no_input = false;

  /// The record of the command's matched values (defaults and environment filled in).
  static OnboardArgs read(const Matches& matches);
  bool operator==(const OnboardArgs&) const = default;
};

}  // namespace kiv::cli
