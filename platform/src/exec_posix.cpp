/*
 * Starts a program with posix_spawn and waits for it, tells whether a process id is live, and
 * reads the running executable's path from /proc. run_foreground holds an IgnoreTerminalSignals
 * guard across the spawn and the wait, while the child starts with every signal at its default.
 */
#include "platform/src/exec.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>

#include <csignal>

#include "platform/src/fd.hpp"

extern char** environ;

namespace kiv::platform {
namespace {

/// Ignores SIGINT and SIGQUIT while alive, so the child alone answers the terminal's keys.
class IgnoreTerminalSignals {
 public:
  IgnoreTerminalSignals() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &old_int_);
    ::sigaction(SIGQUIT, &ignore, &old_quit_);
  }
  ~IgnoreTerminalSignals() {
    ::sigaction(SIGINT, &old_int_, nullptr);
    ::sigaction(SIGQUIT, &old_quit_, nullptr);
  }
  IgnoreTerminalSignals(const IgnoreTerminalSignals&) = delete;
  IgnoreTerminalSignals& operator=(const IgnoreTerminalSignals&) = delete;

 private:
  struct sigaction old_int_{};
  struct sigaction old_quit_{};
};

}  // namespace

std::expected<ExitStatus, OsError> run_foreground(const std::string& path,
                                                  const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  // posix_spawn wants non-const pointers; they point into `argv`, and a null ends the array.
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Resetting every signal also drops, in the child, the guard's ignoring of SIGINT and SIGQUIT.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child keeps only descriptors 0, 1 and 2.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // Made before the spawn so an early interrupt cannot end us; its destructor restores the old
  // handlers on every return.
  IgnoreTerminalSignals ignore;
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(OsError{"spawn", path, rc});

  int status = 0;
  if (retry_eintr([&] { return ::waitpid(pid, &status, 0); }) < 0) {
    return std::unexpected(last_os_error("wait", path));
  }
  if (WIFSIGNALED(status)) return ExitStatus{.code = -1, .signal = WTERMSIG(status)};
  return ExitStatus{.code = WEXITSTATUS(status), .signal = 0};
}

bool process_exists(std::int64_t pid) {
  if (pid <= 0 || pid > INT32_MAX) return false;
  // Signal 0 only probes; EPERM means the process exists but belongs to someone else.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A zombie has ended; where no init reaps orphans it would look alive forever.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The name may hold ')', so the state follows the last one: in "42 (sh) Z 1", name_end is 6 and
  // " Z" at 7 means a zombie.
  const auto name_end = line.rfind(')');
  return name_end == std::string::npos || line.find(" Z", name_end) != name_end + 1;
}

std::expected<std::string, OsError> current_executable() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n < 0) return std::unexpected(last_os_error("readlink", "/proc/self/exe"));
  // readlink adds no terminator and truncates silently, so a full buffer may be cut and is
  // refused.
  if (static_cast<std::size_t>(n) == sizeof buffer) {
    return std::unexpected(OsError{"readlink", "/proc/self/exe", ENAMETOOLONG});
  }
  return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace kiv::platform
