#pragma once
// TermConfig (the host's settings) and TermSpec (one terminal to open).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv::pty {

/// The terminal host's settings, fixed when the host is built.
struct TermConfig {
  /// Where programs start when a request names no directory.
  std::string default_cwd = ".";
  /// The program started for an empty argv; absent means the system's default shell.
  std::optional<std::string> shell;
  /// How long a gentle kill waits after the hang-up before killing hard.
  std::chrono::milliseconds kill_grace{3000};
  /// How long a kill waits for the exit after the hard kill before giving up on it.
  std::chrono::milliseconds hard_kill_wait{5000};
  /// The most output bytes kept per terminal for replay (0 keeps one byte).
  std::uint64_t buffer_limit = 2 * 1024 * 1024;

  /// The defaults, with `default_cwd` from HOME, else USERPROFILE, else "." (a variable that
  /// is set but empty counts as set).
  static TermConfig from_environment();
};

/// What the daemon asks the host to open.
struct TermSpec {
  std::vector<std::string> argv{};  // empty: the configured or default shell
  std::string title{};            // empty: derived from argv[0]
  /// Resolved secrets in request order, set in the program's environment.
  std::vector<std::pair<std::string, std::string>> env{};
  std::optional<std::string> cwd{};
  std::uint32_t cols = 0;  // 0 in either side means 80x24
  std::uint32_t rows = 0;
};

}  // namespace kiv::pty
