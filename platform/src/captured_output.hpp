#pragma once
// Running a program with its standard output captured through a pipe: what both run_captured
// forms share.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/src/capture.hpp"

namespace kiv::platform {

/// Runs `argv` with standard input and standard error on the null device and `unset_env`
/// removed from its environment; keeps the first `max_output` bytes of its standard output
/// and waits for it to end. Past `deadline` the program's tree is killed and the run fails
/// with an error of kind kTimedOut.
std::expected<CapturedRun, OsError> run_with_output(
    const std::vector<std::string>& argv, const std::vector<std::string>& unset_env,
    std::size_t max_output, std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace kiv::platform
