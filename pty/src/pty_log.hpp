#pragma once
// The terminal host's plain log lines on standard error.

#include <string>
#include <string_view>

namespace kiv::pty {

/// The module text the terminal host reports under.
inline constexpr std::string_view kPtyModule = "harness/pty";

/// "module=harness/pty {message}" as one line.
std::string pty_log_line(std::string_view message);

/// Writes `pty_log_line(message)` to standard error in one write, so lines of concurrent
/// threads never interleave.
void log_pty_line(std::string_view message);

}  // namespace kiv::pty
