#pragma once
// Starting child processes and waiting for them: the Child handle and spawn().

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/src/fd.hpp"
#include "platform/src/os_error.hpp"
#include "platform/src/wakeup.hpp"

namespace kiv::platform {

/// One environment variable given to a child on top of the inherited environment.
struct EnvVar {
  std::string name;
  std::string value;
  bool operator==(const EnvVar&) const = default;
};

/// Where the child's standard output and standard error go.
enum class OutputMode {
  kNull,         // both to the null device
  kInherit,      // the caller's own descriptors 1 and 2
  kSameAsStdin,  // copies of the child's descriptor 0 (the slave side of a terminal)
  kFds,          // `stdout_fd` and `stderr_fd` of SpawnOptions (may be the same descriptor)
};

/// What to start and how. The child always gets a session (and process group) of its own,
/// every signal at its default action, an empty signal mask and no descriptor above 2.
struct SpawnOptions {
  /// argv[0] is the program: a name without "/" is searched on PATH, anything else is a path.
  std::vector<std::string> argv;
  /// Working directory; empty keeps the caller's.
  std::string cwd;
  /// Set on top of the caller's environment, replacing a variable of the same name; when a
  /// name repeats here, the last value wins.
  std::vector<EnvVar> env;
  /// Standard input: empty means the null device; otherwise this path opened read-write. A
  /// terminal opened here becomes the child's controlling terminal.
  std::string stdin_path;
  OutputMode output = OutputMode::kNull;
  /// Borrowed descriptors for OutputMode::kFds; the caller keeps and closes them.
  int stdout_fd = -1;
  int stderr_fd = -1;
};

/// How a child ended.
struct ExitStatus {
  int code = 0;    // the exit code 0-255; -1 when a signal ended the process
  int signal = 0;  // the signal that ended it; 0 for a normal exit
  bool killed_by_signal() const { return signal != 0; }
  /// "exited with code N", or "killed by signal N (name)".
  std::string text() const;
  bool operator==(const ExitStatus&) const = default;
};

/// Which awaited events were ready when Child::wait_event returned; neither means the
/// deadline passed.
struct WaitReady {
  bool exited = false;  // the child has ended (reap it with try_wait)
  bool woken = false;   // the given Wakeup was raised
};

/// A started child process: its pid and a pidfd. Discarding a handle whose child has not
/// been reaped kills the child's whole process group and reaps it, so no child outlives
/// its owner by accident.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  /// The process id (also the id of its process group and session).
  int pid() const { return pid_; }
  /// Whether the exit has been collected; the pid may then belong to another process.
  bool reaped() const { return status_.has_value(); }

  /// The exit status if the child has ended (reaping it), none while it runs.
  std::expected<std::optional<ExitStatus>, OsError> try_wait();
  /// Waits for the child to end and reaps it.
  std::expected<ExitStatus, OsError> wait();
  /// Waits until the child ends, `wake` (if given) is raised, or `deadline` (if given)
  /// passes. Reaps nothing: call try_wait once `exited` is reported.
  std::expected<WaitReady, OsError> wait_event(
      const Wakeup* wake, std::optional<std::chrono::steady_clock::time_point> deadline) const;

  /// Sends SIGKILL to the child's process group (its descendants included). Fails once the
  /// child has been reaped, or when no member of the group is left.
  std::expected<void, OsError> kill();
  /// Sends SIGHUP to the child's process group.
  std::expected<void, OsError> hang_up();

  /// Gives the child up without killing or reaping it (a detached background program).
  void detach();

 private:
  friend std::expected<Child, OsError> spawn(const SpawnOptions& options);
  Child(int pid, Fd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
  std::expected<void, OsError> signal_group(int signal);
  void kill_and_reap();

  int pid_ = -1;  // -1 after a move or detach
  Fd pidfd_;
  std::optional<ExitStatus> status_;  // set once reaped
};

/// Starts a child process. Never forks the caller. A program that cannot be found or run
/// fails here (the error's object is argv[0]; for a working directory that is missing or
/// no directory, the directory).
std::expected<Child, OsError> spawn(const SpawnOptions& options);

/// Opens `path` for appending, creating it with mode 0600 when missing; a symbolic link
/// at `path` is refused. For the output files of children.
std::expected<Fd, OsError> open_append_private(const std::string& path);

}  // namespace kiv::platform
