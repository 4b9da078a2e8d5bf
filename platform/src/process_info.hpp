#pragma once
// Facts about another process, looked up by its id.

#include <cstdint>
#include <string>

#include "platform/src/process_id.hpp"

namespace kiv::platform {

/// Whether a process with id `pid` exists and has not ended, whoever owns it.
bool process_exists(ProcessId pid);

/// Resident memory of process `pid` in bytes (its resident pages times the page size); reads
/// only that one process. 0 when there is no such process or it cannot be read.
std::uint64_t process_resident_bytes(ProcessId pid);

/// The command a person types in this system's shell to end process `pid` at once, whatever
/// state it is in (stopped or deadlocked included).
std::string force_end_command(ProcessId pid);

}  // namespace kiv::platform
