#pragma once
// Running a program in the foreground, as if the user had started it.

#include <expected>
#include <string>
#include <vector>

#include "platform/src/exit_status.hpp"
#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// Runs the program at `path` with `argv` (argv[0] included) and waits for it to end. It
/// shares our standard streams, environment, directory and process group (so it can use the
/// terminal), starts with every signal at its default; while it runs, interrupt and quit
/// from the terminal are left to it.
std::expected<ExitStatus, OsError> run_foreground(const std::string& path,
                                                  const std::vector<std::string>& argv);

}  // namespace kiv::platform
