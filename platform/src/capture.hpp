#pragma once
// Running a helper program and keeping what it prints on its standard output.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/src/os_error.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::platform {

/// How run_captured treats the program; the defaults keep all of its output and wait for it
/// as long as it runs.
struct CaptureOptions {
  /// Variables removed from the program's environment.
  std::vector<std::string> unset_env{};
  /// Bytes of standard output kept; what comes after them is read and dropped.
  std::size_t max_output = SIZE_MAX;
  /// How long the run may take; past it the program's tree is killed and the run fails with an
  /// error of kind kTimedOut. None: no limit.
  std::optional<std::chrono::milliseconds> time_limit{};
};

/// How a captured run ended and what it printed.
struct CapturedRun {
  ExitStatus status;
  std::string output;  // standard output, raw bytes (at most options.max_output of them)
};

/// Runs `argv` (argv[0] a path or a name searched on PATH) with standard input and standard
/// error on the null device, collects its standard output and waits for it to end. A program
/// that cannot start fails.
std::expected<CapturedRun, OsError> run_captured(const std::vector<std::string>& argv,
                                                 const CaptureOptions& options = {});

}  // namespace kiv::platform
