#pragma once
// Running a small helper program and keeping what it prints.

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// Runs `argv` (argv[0] is the program's path) with the null device as standard input and
/// standard error, and gives the first `max_output` bytes of its standard output once it has
/// ended; its exit status is not looked at. A program that cannot start fails; one that is
/// still running after `limit` is killed and fails with ETIMEDOUT's text.
std::expected<std::string, OsError> run_captured(const std::vector<std::string>& argv,
                                                 std::size_t max_output,
                                                 std::chrono::milliseconds limit);

}  // namespace kiv::platform
