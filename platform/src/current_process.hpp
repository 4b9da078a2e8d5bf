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

/// Ends this process with `code` once what stdio holds is written, without the destructors of
/// static objects: when the program's own work is done they would only free memory and touch
/// pages that the system lets go of anyway, a cost every command would pay.
[[noreturn]] void end_process(int code);

}  // namespace kiv::platform
