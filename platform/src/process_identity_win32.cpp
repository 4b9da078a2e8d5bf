#include "platform/src/process_identity.hpp"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>

#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"

namespace kiv::platform {

namespace {

/// The creation time of the running process `process` (100 ns since 1601); none once ended.
std::optional<std::uint64_t> start_time_of(HANDLE process) {
  if (::WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return std::nullopt;
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

std::optional<ProcessIdentity> identify_process(ProcessId pid) {
  OsHandle process = open_process(pid, PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE);
  if (!process) return std::nullopt;
  auto started = start_time_of(handle_of(process));
  if (!started) return std::nullopt;
  return ProcessIdentity{pid, *started};
}

// The processes we start hold their trees in job objects that end with their owner; what is
// left to end here is the process itself.
std::expected<bool, OsError> end_process_group(const ProcessIdentity& who,
                                               std::chrono::milliseconds wait) {
  const std::string object = "process " + std::to_string(who.pid);
  // Holding the handle pins this run: from here on the id cannot pass to another process.
  OsHandle process =
      open_process(who.pid, PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE);
  if (!process) {
    if (::GetLastError() == ERROR_INVALID_PARAMETER) return false;  // no such process
    return std::unexpected(last_os_error("open", object));
  }
  const auto started = start_time_of(handle_of(process));
  if (!started || *started != who.start_time) return false;
  if (!::TerminateProcess(handle_of(process), 1))
    return std::unexpected(last_os_error("kill", object));
  const DWORD ms = static_cast<DWORD>(std::clamp<std::int64_t>(wait.count(), 0, INFINITE - 1));
  if (::WaitForSingleObject(handle_of(process), ms) == WAIT_FAILED) {
    return std::unexpected(last_os_error("wait for", object));
  }
  return true;
}

}  // namespace kiv::platform
