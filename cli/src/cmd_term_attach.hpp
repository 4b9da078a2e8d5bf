#pragma once
// `kiv term attach`'s record, read from the parser's matches.

#include <cstdint>
#include <optional>
#include <string>

namespace kiv::cli {

struct Matches;

/// `kiv term attach`: which terminal, and from which byte its output is replayed.
struct AttachArgs {
  std::optional<std::string> id;  // none: the newest terminal
  std::uint64_t from = 0;

  /// The record of the command's matched values (defaults and environment filled in).
  static AttachArgs read(const Matches& matches);
  bool operator==(const AttachArgs&) const = default;
};

}  // namespace kiv::cli
