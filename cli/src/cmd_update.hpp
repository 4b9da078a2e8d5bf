#pragma once
// `kiv update`'s record, read from the parser's matches.

#include <optional>
#include <string>

namespace kiv::cli {

struct Matches;

/// `kiv update`: only check, or install a release (a named one, from a given server).
struct UpdateArgs {
  bool check = false;
  std::optional<std::string> version;
  std::string base;  // --base, else KIV_DL, else the built-in release server
  bool force = false;

  /// The record of the command's matched values (defaults and environment filled in).
  static UpdateArgs read(const Matches& matches);
  bool operator==(const UpdateArgs&) const = default;
};

}  // namespace kiv::cli
