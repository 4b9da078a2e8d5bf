#pragma once
// ExitStatus: how a process ended.

#include <cstdint>
#include <optional>
#include <string>

namespace kiv::platform {

/// How a process ended: its exit code, and on systems with signals the name of the signal
/// that ended it.
struct ExitStatus {
  std::int64_t code = 0;              // the exit code; -1 when a signal ended the process
  std::optional<std::string> signal;  // the ending signal's name ("SIGKILL"); none for an exit

  bool killed_by_signal() const { return signal.has_value(); }
  /// "exited with code N", or "killed by signal N (description)".
  std::string text() const;
  bool operator==(const ExitStatus&) const = default;
};

}  // namespace kiv::platform
