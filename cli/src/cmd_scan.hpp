#pragma once
// `kiv scan`'s record, read from the parser's matches.

#include <cstdint>
#include <string>

namespace kiv::cli {

struct Matches;

/// `kiv scan`: the directory, how deep the table goes, how many rows, and hidden files.
struct ScanArgs {
  std::string path = ".";
  std::uint64_t depth = 2;
  std::uint64_t top = 15;
  bool hidden = false;

  /// The record of the command's matched values (defaults and environment filled in).
  static ScanArgs read(const Matches& matches);
  bool operator==(const ScanArgs&) const = default;
};

}  // namespace kiv::cli
