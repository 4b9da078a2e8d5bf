#pragma once
// Starting child processes and waiting for them: the Child handle and spawn().

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/src/exit_status.hpp"
#include "platform/src/os_error.hpp"
#include "platform/src/os_handle.hpp"
#include "platform/src/process_id.hpp"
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
  kInherit,      // the caller's own standard output and error
  kSameAsStdin,  // the child's standard input (the program side of a terminal)
  kHandles,      // `stdout_to` and `stderr_to` of SpawnOptions (may be the same handle)
};

/// What to start and how. The child always gets a session (and process group) of its own,
/// every signal at its default action, an empty signal mask and no handle but its three
/// standard streams.
struct SpawnOptions {
  /// argv[0] is the program: a name without "/" is searched on PATH, anything else is a path.
  /// On Windows a name without "\", "/" or ":" is searched on PATH with PATHEXT's
  /// extensions; batch files (.bat, .cmd) are refused, since cmd.exe would re-read their
  /// arguments as commands.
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
  /// Borrowed open files for OutputMode::kHandles; the caller keeps and closes them.
  const OsHandle* stdout_to = nullptr;
  const OsHandle* stderr_to = nullptr;
  /// Names removed from the caller's environment (before `env` is applied).
  std::vector<std::string> unset_env = {};
};

/// Which awaited events were ready when Child::wait_event returned; neither means the
/// deadline passed.
struct WaitReady {
  bool exited = false;  // the child has ended (reap it with try_wait)
  bool woken = false;   // the given Wakeup was raised
};

/// A started child process: its id and a handle to wait on. Discarding a handle whose child has not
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
  ProcessId pid() const { return pid_; }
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

  /// Ends the child and its descendants at once (SIGKILL to its process group; on Windows
  /// its job object is terminated, exit code 1). Fails once the child has been reaped, or
  /// when no member of the group is left.
  std::expected<void, OsError> kill();
  /// Tells the child's session that its terminal has gone (SIGHUP to its process group), so
  /// that its programs end the way they end when the user closes the terminal. Windows has
  /// no sessions: there it fails (kInvalid), and closing the pseudo console tells them.
  std::expected<void, OsError> end_session();
  /// Ends the child and its descendants (as kill) and reaps it, waiting at most 10 s for it
  /// to end. A child still there then (stuck in the kernel) is given up on, left unreaped,
  /// rather than block the caller for ever. Does nothing once reaped, moved from or detached.
  void kill_and_reap();

  /// Gives the child up without killing or reaping it (a detached background program).
  void detach();

 private:
  friend std::expected<Child, OsError> spawn(const SpawnOptions& options);
  friend struct NativeHandle;  // the platform's other ways of starting a program make one too
  Child(ProcessId pid, OsHandle exit_handle, OsHandle tree_handle = {})
      : pid_(pid), exit_handle_(std::move(exit_handle)), tree_handle_(std::move(tree_handle)) {}
  /// Neither reaped, moved from nor detached: its id still names it.
  bool owns_pid() const { return pid_ >= 0 && !status_; }

  ProcessId pid_ = -1;  // -1 after a move or detach
  OsHandle
      exit_handle_;  // readable once the child has ended (a pidfd on Linux, the process on Windows)
  OsHandle tree_handle_;  // the job object that holds the child's tree on Windows; empty on POSIX,
                          // where the child's process group is its tree
  std::optional<ExitStatus> status_;  // set once reaped
};

/// Starts a child process. Never forks the caller. A program that cannot be found or run
/// fails here (the error's object is argv[0]; for a working directory that is missing or
/// no directory, the directory).
std::expected<Child, OsError> spawn(const SpawnOptions& options);

}  // namespace kiv::platform
