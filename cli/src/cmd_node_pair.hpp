#pragma once
// `kiv node pair`'s record, read from the parser's matches.

#include <optional>
#include <string>

namespace kiv::cli {

struct Matches;

/// `kiv node pair`: the one-time code, the hub and the name in the device list.
struct PairArgs {
  std::string code;
  std::string hub;  // --hub, else KIV_HUB
  std::optional<std::string> name;

  /// The record of the command's matched values (defaults and environment filled in).
  static PairArgs read(const Matches& matches);
  bool operator==(const PairArgs&) const = default;
};

}  // namespace kiv::cli
