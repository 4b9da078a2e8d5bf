#pragma once
// Running a helper program and keeping what it prints on its standard output.

#include <expected>
#include <string>
#include <vector>

#include "platform/src/os_error.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::platform {

/// How a captured run ended and what it printed.
struct CapturedRun {
  ExitStatus status;
  std::string output;  // standard output, raw bytes
};

/// Runs `argv` (argv[0] a path or a name searched on PATH) with standard input and standard
/// error on the null device and the variables `unset_env` removed from its environment;
/// collects its whole standard output and waits for it to end.
std::expected<CapturedRun, OsError> run_captured(const std::vector<std::string>& argv,
                                                 const std::vector<std::string>& unset_env = {});

}  // namespace kiv::platform
