#pragma once
// The working directory `term new` sends: the user's path made absolute here, because the
// daemon runs in a directory of its own.

#include <optional>
#include <string>

namespace kiv::cli {

/// Empty without a path (the daemon's default); else the path made absolute against the
/// current directory and normalised, without touching the file system; the path unchanged
/// when it cannot be made absolute (an empty path).
std::string terminal_cwd(const std::optional<std::string>& path);

}  // namespace kiv::cli
