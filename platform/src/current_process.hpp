#pragma once
// Facts about the running process itself.

#include <expected>
#include <string>

#include "platform/src/os_error.hpp"
#include "platform/src/process_id.hpp"

namespace kiv::platform {

/// The operating-system id of this process.
ProcessId current_pid();

/// The path of the running program's own executable file.
std::expected<std::string, OsError> current_executable();

}  // namespace kiv::platform
