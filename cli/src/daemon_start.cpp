#include "cli/src/daemon_start.hpp"

#include <chrono>
#include <thread>

#include <fmt/core.h>

#include "cli/src/daemon_link.hpp"
#include "cli/src/spinner.hpp"
#include "platform/src/current_process.hpp"
#include "platform/src/files.hpp"
#include "platform/src/spawn.hpp"

namespace kiv::cli {
namespace {

constexpr auto kStartDeadline = std::chrono::seconds(15);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// The daemon must listen where we poll: an explicit home is passed on, already absolute.
std::vector<std::string> daemon_argv(const std::string& program, const ipc::HomeDir& home) {
  std::vector<std::string> argv{program};
  if (home.overridden) argv.insert(argv.end(), {"--home", home.path});
  argv.insert(argv.end(), {"daemon", "run"});
  return argv;
}

std::string child_status_text(const platform::ExitStatus& status) {
  if (status.killed_by_signal()) return status.text();
  return exit_code_text(status.code);
}

}  // namespace

std::string exit_code_text(int code) {
  if (code < 0) return fmt::format("exit code: {:#x}", static_cast<unsigned>(code));
  return fmt::format("exit code: {}", code);
}

std::expected<StartedDaemon, CliError> start_daemon(const CliContext& context) {
  auto running = connect_daemon_raw(context.home);
  if (running) return StartedDaemon{std::move(*running), false};
  // A daemon that takes connections but stays silent still holds the home: a second one
  // would only fail to start.
  if (means_silent_daemon(running.error()))
    return std::unexpected(connect_error(context.home, running.error()));
  // A token file we cannot read, while a daemon listens: a second daemon would only be
  // refused, so the token's trouble is what the user must hear. With nobody listening, the
  // new daemon replaces the file.
  if (running.error().kind == ipc::ClientError::Kind::kToken && endpoint_answers(context.home)) {
    return std::unexpected(from_client_error(running.error()));
  }

  if (auto made = ipc::ensure_home_dirs(context.home); !made) {
    return std::unexpected(CliError::from_io_error(made.error()));
  }
  auto program = platform::current_executable();
  if (!program) return std::unexpected(CliError::from_io_error(program.error()));
  const std::string log_path = ipc::daemon_log_path(context.home);
  auto log = platform::open_append_private(log_path);
  if (!log) return std::unexpected(CliError::from_io_error(log.error()));

  auto child = platform::spawn({.argv = daemon_argv(*program, context.home),
                                .output = platform::OutputMode::kHandles,
                                .stdout_to = &*log,
                                .stderr_to = &*log});
  if (!child) {
    return std::unexpected(
        CliError(ErrorCode::kInternal,
                 fmt::format("cannot start the daemon: {}", child.error().reason()))
            .with_hint("run it in the foreground to see why: kiv daemon start --foreground"));
  }

  auto spinner = start_spinner(context.output.json(), "starting the daemon");
  const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
  while (true) {
    if (auto client = connect_daemon_raw(context.home)) {
      child->detach();  // the daemon outlives this command
      return StartedDaemon{std::move(*client), true};
    }
    if (auto exited = child->try_wait(); exited && *exited) {
      return std::unexpected(
          CliError(ErrorCode::kInternal,
                   fmt::format("the daemon exited at start ({})", child_status_text(**exited)))
              .with_hint(fmt::format("its log: {}", log_path)));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      child->detach();
      return std::unexpected(CliError(ErrorCode::kUnavailable, "the daemon did not answer in 15 s")
                                 .with_hint(fmt::format("its log: {}", log_path)));
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace kiv::cli
