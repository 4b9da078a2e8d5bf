#include "platform/src/process_identity.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "platform/src/fd_posix.hpp"
#include "platform/src/files.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

namespace {

/// The start time in /proc/<pid>/stat: field 22, counted from the pid. The command name in
/// field 2 may hold blanks and parentheses, so counting starts after its last ")".
std::optional<std::uint64_t> start_time_from_stat(const std::string& stat) {
  std::size_t at = stat.rfind(')');
  if (at == std::string::npos) return std::nullopt;
  ++at;
  for (int field = 3; field <= 22; ++field) {
    while (at < stat.size() && stat[at] == ' ') ++at;
    std::size_t end = stat.find(' ', at);
    if (end == std::string::npos) end = stat.size();
    if (field == 22) {
      std::uint64_t ticks = 0;
      auto [ptr, ec] = std::from_chars(stat.data() + at, stat.data() + end, ticks);
      if (ec != std::errc{} || ptr != stat.data() + end) return std::nullopt;
      return ticks;
    }
    at = end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProcessIdentity> identify_process(ProcessId pid) {
  if (pid <= 0) return std::nullopt;
  auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return std::nullopt;
  auto started = start_time_from_stat(*stat);
  if (!started) return std::nullopt;
  return ProcessIdentity{pid, *started};
}

std::expected<bool, OsError> end_process_group(const ProcessIdentity& who,
                                               std::chrono::milliseconds wait) {
  const std::string object = "process " + std::to_string(who.pid);
  // Holding a pidfd pins this run: from here on the id cannot pass to another process.
  OsHandle pidfd =
      adopt_fd(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(who.pid), 0)));
  if (!pidfd) {
    if (errno == ESRCH) return false;
    return std::unexpected(last_os_error("pidfd_open", object));
  }
  auto now = identify_process(who.pid);
  if (!now || *now != who) return false;
  (void)::kill(-static_cast<pid_t>(who.pid), SIGKILL);  // the group, when it leads one
  if (::syscall(SYS_pidfd_send_signal, fd_of(pidfd), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    return std::unexpected(last_os_error("kill", object));
  }
  pollfd ended{fd_of(pidfd), POLLIN, 0};
  const int ready = retry_eintr([&] { return ::poll(&ended, 1, static_cast<int>(wait.count())); });
  if (ready < 0) return std::unexpected(last_os_error("wait for", object));
  return true;
}

}  // namespace kiv::platform
