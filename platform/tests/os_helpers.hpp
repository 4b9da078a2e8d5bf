#pragma once
// What tests need of the system beyond the platform layer itself, in one place, so that no
// test calls the system directly.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/src/process_id.hpp"

namespace kiv::platform {

/// Sets the environment variable `name` to `value`, or unsets it when `value` is nothing.
void set_env_for_test(const std::string& name, const std::optional<std::string>& value);

/// Ends the process `pid` at once (SIGKILL). False when there is no such process.
bool kill_process(ProcessId pid);

/// The processes this process started that have not ended.
std::vector<ProcessId> live_children();

/// The handles (descriptors) this process has open, by number.
std::set<int> open_handles();

/// Whether we run as the superuser (root), who may act as other users.
bool is_superuser();

/// Gives `path` to the unprivileged user "nobody"; only the superuser may. False on failure.
bool give_to_nobody(const std::string& path);

/// Whether the tests run under wine rather than on Windows itself; a test of what wine does
/// not provide skips then. False on every other system.
bool running_under_wine();

/// Whether only our own user may use `path`: mode 0600 for a file and 0700 for a directory
/// on POSIX, an owner-only DACL that inherits nothing on Windows. None where the system
/// cannot tell: wine reports a default DACL rather than the one a file was given.
std::optional<bool> is_owner_only(const std::string& path);

/// The system's own text for a file that does not exist ("No such file or directory" on
/// POSIX), as OsError::reason gives it.
std::string not_found_text();

/// The system's number of the calling thread, as thread_is_waiting takes it.
std::uint64_t current_thread_number();

/// Whether the thread `number` of this process sleeps in a wait (for a lock, a condition or
/// input) as the system's scheduler sees it: false while it runs or is ready to, and when it has
/// ended. None where the system does not tell: wine lists threads without their state.
std::optional<bool> thread_is_waiting(std::uint64_t number);

/// How many live processes were started with exactly `args` after their program name (a
/// process that has ended but not been reaped counts as gone).
std::size_t count_processes_with_args(const std::vector<std::string>& args);

}  // namespace kiv::platform
