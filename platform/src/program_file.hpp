#pragma once
// The file of the running program: is a path still it, and putting a new build in its place.

#include <expected>
#include <string>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// True when `path` names the very file this process runs from (same device and inode); a
/// program file that was moved or deleted since the start no longer is.
std::expected<bool, OsError> names_running_program(const std::string& path);

/// Puts the file `new_file` in place of `program_path` in one step: it gets the program file's
/// permission bits, is renamed over it (same directory) and the directory is synced. A program
/// that runs keeps running its old file; the next start runs the new one.
std::expected<void, OsError> replace_program_file(const std::string& new_file,
                                                  const std::string& program_path);

}  // namespace kiv::platform
