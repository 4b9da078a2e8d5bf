/*
 * Runs a program in the foreground with posix_spawn and waits for it, turning its wait status into
 * an ExitStatus whose signal is named through signal_name_of. An IgnoreTerminalSignals guard keeps
 * this process deaf to SIGINT and SIGQUIT from just before the spawn until the wait is over.
 */
#include "platform/src/foreground.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"
#include "platform/src/signal_names_posix.hpp"

extern char** environ;

namespace kiv::platform {
namespace {

/// Ignores SIGINT and SIGQUIT while alive, so the child alone answers the terminal's keys.
class IgnoreTerminalSignals {
 public:
  // The previous handlers are saved into old_int_ and old_quit_ so the destructor can put them
  // back.
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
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
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

}  // namespace

std::expected<ExitStatus, OsError> run_foreground(const std::string& path,
                                                  const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Every signal goes back to its default, so the child does not inherit the ignoring set up
  // below, and no signal is blocked.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only standard input, output and error pass to the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  IgnoreTerminalSignals ignore;
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn gives its error as the return value, not in errno.
  if (rc != 0) return std::unexpected(os_error_from_errno(rc, "spawn", path));

  int status = 0;
  if (retry_eintr([&] { return ::waitpid(pid, &status, 0); }) < 0) {
    return std::unexpected(last_os_error("wait", path));
  }
  // A death by signal reports code -1 with the signal's name; a normal exit reports its code and
  // no signal.
  if (WIFSIGNALED(status))
    return ExitStatus{.code = -1, .signal = signal_name_of(WTERMSIG(status))};
  return ExitStatus{.code = WEXITSTATUS(status), .signal = std::nullopt};
}

}  // namespace kiv::platform
