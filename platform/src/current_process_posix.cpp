/*
 * Answers this process's id and its executable path through /proc/self/exe, and ends the process
 * after flushing every stdio stream.
 */
#include "platform/src/current_process.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

ProcessId current_pid() { return static_cast<ProcessId>(::getpid()); }

std::expected<std::string, OsError> current_executable() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0) return std::unexpected(last_os_error("readlink", "/proc/self/exe"));
  // readlink truncates silently when the name does not fit, so a result that fills the whole
  // buffer may be cut and is reported as too long.
  if (static_cast<std::size_t>(n) == sizeof buffer) {
    return std::unexpected(os_error_from_errno(ENAMETOOLONG, "readlink", "/proc/self/exe"));
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

void end_process(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace kiv::platform
