#include "platform/src/process_info.hpp"

#include <windows.h>

#include <psapi.h>

#include <limits>
#include <string>

#include "platform/src/handle_win32.hpp"

namespace kiv::platform {

bool process_exists(ProcessId pid) {
  OsHandle process = open_process(pid, SYNCHRONIZE);
  // Someone else's process that we may not open still exists.
  if (!process) return pid > 0 && ::GetLastError() == ERROR_ACCESS_DENIED;
  // An ended process lives on as an object while handles to it are open.
  return ::WaitForSingleObject(handle_of(process), 0) == WAIT_TIMEOUT;
}

std::uint64_t process_resident_bytes(ProcessId pid) {
  OsHandle process = open_process(pid, PROCESS_QUERY_LIMITED_INFORMATION);
  if (!process) return 0;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::K32GetProcessMemoryInfo(handle_of(process), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

std::string force_end_command(ProcessId pid) { return "taskkill /F /PID " + std::to_string(pid); }

}  // namespace kiv::platform
