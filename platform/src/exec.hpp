#pragma once
// Running a program in the foreground, as if the user had started it.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "platform/src/os_error.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::platform {

/// Runs the program at `path` with `argv` (argv[0] included) and waits for it to end. It
/// shares our standard streams, environment, directory and process group (so it can use the
/// terminal), starts with every signal at its default; while it runs, interrupt and quit
/// from the terminal are left to it.
std::expected<ExitStatus, OsError> run_foreground(const std::string& path,
                                                  const std::vector<std::string>& argv);

/// Whether a process with id `pid` exists, whoever owns it.
bool process_exists(std::int64_t pid);

/// The path of the running program's own executable file.
std::expected<std::string, OsError> current_executable();

}  // namespace kiv::platform
