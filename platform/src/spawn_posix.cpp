/*
 * Starts child processes on POSIX and tracks them through a pidfd. spawn checks the options and
 * working directory, moves any borrowed output descriptors above 2, and queues file actions for
 * the standard streams, chdir and closing every other descriptor. It starts the program with
 * posix_spawnp in a new session with default signals and an empty mask, then opens a pidfd that
 * becomes the Child's exit handle. The wait methods poll or waitid on that pidfd, and the signal
 * methods target the process group numbered by the pid, but only while owns_pid holds.
 */
#include "platform/src/spawn.hpp"
#include "platform/src/spawn_options.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>
#include <unordered_set>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"
#include "platform/src/poll_posix.hpp"
#include "platform/src/signal_names_posix.hpp"

// The live environment of this process, read directly by child_environment.
extern char** environ;

namespace kiv::platform {

namespace {

/// How long kill_and_reap waits for a killed child to end before giving up on it.
constexpr std::chrono::seconds kReapAfterKillLimit{10};

/// Frees a posix_spawn_file_actions_t when it goes out of scope.
struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

/// Frees a posix_spawnattr_t when it goes out of scope.
struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

/// The caller's environment without `unset`, with `extra` set on top ("NAME=value" texts).
std::vector<std::string> child_environment(const std::vector<EnvVar>& extra,
                                           const std::vector<std::string>& unset) {
  // Every name in `unset` or `extra` is dropped from the inherited entries, so an `extra` variable
  // replaces an inherited one instead of appearing twice; names compare exactly, case included.
  std::unordered_set<std::string_view> replaced(unset.begin(), unset.end());
  for (const auto& var : extra) replaced.insert(var.name);
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string_view::npos && replaced.contains(text.substr(0, eq))) continue;
    out.emplace_back(text);
  }
  // Later entries of `extra` win over earlier ones of the same name.
  std::unordered_set<std::string_view> taken;
  std::vector<std::string> added;
  // Walking backwards keeps only the last value of each name, and inserting `added` reversed
  // restores the order of `extra`: {A=1, B=2, A=3} gives added [A=3, B=2] and appends B=2, A=3.
  for (auto it = extra.rbegin(); it != extra.rend(); ++it) {
    if (taken.insert(it->name).second) added.push_back(it->name + "=" + it->value);
  }
  out.insert(out.end(), added.rbegin(), added.rend());
  return out;
}

// The pointers point into `texts`, which must outlive the result and not be resized; the trailing
// null ends the array, as posix_spawn requires.
std::vector<char*> as_pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

/// A copy of `fd` numbered 3 or above, so that redirecting 0-2 in the child cannot
/// overwrite it before it is used; `fd` itself when it is already above 2.
std::expected<int, OsError> above_stdio(int fd, OsHandle& keep) {
  // Example of the clash this avoids: with stdout_to on fd 2 and stderr_to on fd 1, dup2(2,1)
  // would overwrite fd 1 before dup2(1,2) read it; copies at 3 or above keep both sources intact.
  if (fd > 2) return fd;
  keep = adopt_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!keep) return std::unexpected(last_os_error("dup"));
  return fd_of(keep);
}

ExitStatus status_from(const siginfo_t& info) {
  // si_status holds the exit code only for CLD_EXITED; otherwise it is the signal that ended the
  // child, and code is set to -1.
  if (info.si_code == CLD_EXITED) return ExitStatus{.code = info.si_status, .signal = std::nullopt};
  return ExitStatus{.code = -1, .signal = signal_name_of(info.si_status)};
}

std::expected<void, OsError> signal_group(ProcessId pid, int signal) {
  // A negative pid addresses the process group; after POSIX_SPAWN_SETSID the child leads its own
  // group, so the group id equals its pid.
  if (::kill(static_cast<pid_t>(-pid), signal) != 0) {
    return std::unexpected(last_os_error("kill", std::to_string(pid)));
  }
  return {};
}

}  // namespace

std::expected<Child, OsError> spawn(const SpawnOptions& options) {
  // Taken before validation so every error, even for an empty argv, names the program (empty
  // then).
  const std::string program = options.argv.empty() ? std::string() : options.argv[0];
  if (!valid_spawn_options(options))
    return std::unexpected(os_error_from_errno(EINVAL, "spawn", program));
  // Checked here so that a missing directory is named, not mistaken for a missing program.
  if (!options.cwd.empty()) {
    struct stat st {};
    if (::stat(options.cwd.c_str(), &st) != 0)
      return std::unexpected(last_os_error("chdir", options.cwd));
    if (!S_ISDIR(st.st_mode))
      return std::unexpected(os_error_from_errno(ENOTDIR, "chdir", options.cwd));
  }

  OsHandle out_copy, err_copy;
  int out_fd = -1, err_fd = -1;
  if (options.output == OutputMode::kHandles) {
    const int given_out = fd_of(*options.stdout_to);
    const int given_err = fd_of(*options.stderr_to);
    auto out = above_stdio(given_out, out_copy);
    if (!out) return std::unexpected(out.error());
    // The same descriptor for both streams shares one copy, made once.
    auto err = given_err == given_out ? out : above_stdio(given_err, err_copy);
    if (!err) return std::unexpected(err.error());
    out_fd = *out;
    err_fd = *err;
  }

  FileActions fa;
  auto* a = &fa.actions;
  if (options.stdin_path.empty()) {
    // fd 0 is set up first because kSameAsStdin duplicates it onto 1 and 2 below.
    posix_spawn_file_actions_addopen(a, 0, "/dev/null", O_RDONLY, 0);
  } else {
    // Without O_NOCTTY a terminal opened by a session leader becomes its controlling tty.
    posix_spawn_file_actions_addopen(a, 0, options.stdin_path.c_str(), O_RDWR, 0);
  }
  switch (options.output) {
    case OutputMode::kNull:
      posix_spawn_file_actions_addopen(a, 1, "/dev/null", O_WRONLY, 0);
      // Standard error shares standard output's open null device.
      posix_spawn_file_actions_adddup2(a, 1, 2);
      break;
    case OutputMode::kInherit: break;
    case OutputMode::kSameAsStdin:
      posix_spawn_file_actions_adddup2(a, 0, 1);
      posix_spawn_file_actions_adddup2(a, 0, 2);
      break;
    case OutputMode::kHandles:
      posix_spawn_file_actions_adddup2(a, out_fd, 1);
      posix_spawn_file_actions_adddup2(a, err_fd, 2);
      break;
  }
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(a, options.cwd.c_str());
  // Runs after the dup2 actions, so the lifted copies above 2 are closed in the child only once
  // they have been duplicated.
  posix_spawn_file_actions_addclosefrom_np(a, 3);

  SpawnAttr sa;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // A full set with SETSIGDEF resets every signal to its default action in the child.
  posix_spawnattr_setsigdefault(&sa.attr, &all);
  posix_spawnattr_setsigmask(&sa.attr, &none);
  posix_spawnattr_setflags(&sa.attr,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  // Copied so as_pointers can hand out mutable char* that the options do not own.
  std::vector<std::string> argv_texts = options.argv;
  std::vector<std::string> env_texts = child_environment(options.env, options.unset_env);
  auto argv = as_pointers(argv_texts);
  auto envp = as_pointers(env_texts);

  pid_t pid = 0;
  // posix_spawnp searches PATH only for a name without "/".
  const int rc = ::posix_spawnp(&pid, argv[0], a, &sa.attr, argv.data(), envp.data());
  // posix_spawnp reports failure through its return value, not errno.
  if (rc != 0) return std::unexpected(os_error_from_errno(rc, "spawn", program));

  // The child is not yet reaped, so its pid still names it when the pidfd is opened.
  OsHandle pidfd = adopt_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    OsError error = last_os_error("pidfd_open", program);
    ::kill(-pid, SIGKILL);
    siginfo_t info{};
    retry_eintr([&] { return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED); });
    return std::unexpected(std::move(error));
  }
  return Child(pid, std::move(pidfd));
}

std::expected<std::optional<ExitStatus>, OsError> Child::try_wait() {
  if (status_) return status_;
  if (pid_ < 0) return std::unexpected(os_error_from_errno(ECHILD, "waitid"));
  // Zeroed so that si_pid stays 0 when WNOHANG finds the child still running.
  siginfo_t info{};
  const int rc = retry_eintr([&] {
    return ::waitid(P_PIDFD, static_cast<id_t>(fd_of(exit_handle_)), &info, WEXITED | WNOHANG);
  });
  if (rc != 0) return std::unexpected(last_os_error("waitid", std::to_string(pid_)));
  if (info.si_pid == 0) return std::nullopt;
  status_ = status_from(info);
  return status_;
}

std::expected<ExitStatus, OsError> Child::wait() {
  if (status_) return *status_;
  if (pid_ < 0) return std::unexpected(os_error_from_errno(ECHILD, "waitid"));
  siginfo_t info{};
  const int rc = retry_eintr(
      [&] { return ::waitid(P_PIDFD, static_cast<id_t>(fd_of(exit_handle_)), &info, WEXITED); });
  if (rc != 0) return std::unexpected(last_os_error("waitid", std::to_string(pid_)));
  status_ = status_from(info);
  return *status_;
}

std::expected<WaitReady, OsError> Child::wait_event(
    const Wakeup* wake, std::optional<std::chrono::steady_clock::time_point> deadline) const {
  // Once reaped, the exit is reported at once without polling the pidfd.
  if (status_) return WaitReady{.exited = true, .woken = wake && wake->is_signaled()};
  if (pid_ < 0) return std::unexpected(os_error_from_errno(ECHILD, "poll"));
  // With no Wakeup the second entry is unused: the span covers only the pidfd.
  pollfd fds[2] = {{fd_of(exit_handle_), POLLIN, 0}, {wake ? fd_of(*wake) : -1, POLLIN, 0}};
  auto ready = poll_until(std::span(fds, wake ? 2 : 1), deadline);
  if (!ready) return std::unexpected(ready.error());
  // The pidfd turns readable when the child ends; the child is reported as exited but not reaped.
  return WaitReady{.exited = fds[0].revents != 0, .woken = wake && fds[1].revents != 0};
}

// Once reaped, the pid may name an unrelated process group: signal only an owned one.
std::expected<void, OsError> Child::kill() {
  // owns_pid is false after reaping, a move or detach; each of these fails with ESRCH instead of
  // sending a signal.
  if (!owns_pid()) return std::unexpected(os_error_from_errno(ESRCH, "kill", std::to_string(pid_)));
  return signal_group(pid_, SIGKILL);
}

std::expected<void, OsError> Child::end_session() {
  if (!owns_pid()) return std::unexpected(os_error_from_errno(ESRCH, "kill", std::to_string(pid_)));
  return signal_group(pid_, SIGHUP);
}

void Child::detach() {
  // The child is neither signalled nor reaped; dropping the pidfd leaves the Child owning nothing.
  pid_ = -1;
  exit_handle_.reset();
}

void Child::kill_and_reap() {
  if (!owns_pid()) return;
  (void)signal_group(pid_, SIGKILL);
  // An unkillable child (stuck in the kernel) is left behind rather than blocking forever.
  auto ready = wait_event(nullptr, std::chrono::steady_clock::now() + kReapAfterKillLimit);
  // Returns only after a successful reap; on timeout or any error the Child detaches and no longer
  // claims the pid.
  if (ready && ready->exited && try_wait()) return;
  detach();
}

}  // namespace kiv::platform
