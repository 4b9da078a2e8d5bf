/*
 * Wraps the daemon client for command bodies: every connect and call gets a steady_clock deadline,
 * and each failure becomes a CliError. A timeout is read as a daemon that took the connection but
 * stayed silent. That error names the pid noted in daemon.pid, when that process still exists,
 * along with the platform's command to end it. connect_daemon_raw keeps the ipc error for callers
 * that must tell its kinds apart.
 */
#include "cli/src/daemon_link.hpp"

#include <charconv>
#include <cstddef>
#include <optional>

#include <fmt/core.h>

#include "base/src/version.hpp"
#include "base/src/white_space.hpp"
#include "platform/src/files.hpp"
#include "platform/src/local_socket.hpp"
#include "platform/src/process_info.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::cli {
namespace {

// A steady clock, so moving the wall clock neither shortens nor stretches a wait.
ipc::Deadline after(std::chrono::seconds limit) { return std::chrono::steady_clock::now() + limit; }

/// A process id in decimal, with room to spare; a larger daemon.pid was not written by a daemon.
constexpr std::size_t kPidFileLimit = 64;

// The process the daemon of `home` noted in daemon.pid at its start, while it still runs.
std::optional<platform::ProcessId> noted_daemon_pid(const ipc::HomeDir& home) {
  // A missing or unreadable file, or one over kPidFileLimit bytes, yields no pid.
  auto content = platform::read_regular_file(ipc::pid_path(home), kPidFileLimit);
  if (!content) return std::nullopt;
  const std::string_view text = base::trim_white_space(*content);
  platform::ProcessId pid = 0;
  const char* end = text.data() + text.size();
  // The whole trimmed text must parse. "1234\n" trims to "1234" and gives 1234, while "12ab" stops
  // early and is rejected. A pid whose process no longer exists is dropped as well.
  const auto [stop, ec] = std::from_chars(text.data(), end, pid);
  if (ec != std::errc() || stop != end || !platform::process_exists(pid)) return std::nullopt;
  return pid;
}

}  // namespace

// A daemon that takes connections but never answers is stopped or deadlocked: only ending
// its process helps, and `kiv daemon stop` would wait on it in vain.
CliError silent_daemon_error(const ipc::HomeDir& home, std::chrono::seconds waited) {
  CliError error(ErrorCode::kUnavailable,
                 fmt::format("the daemon did not answer in {} s", waited.count()));
  // With a live pid the hint gives the exact end command; otherwise it can only describe the
  // process to end.
  if (auto pid = noted_daemon_pid(home)) {
    return std::move(error).with_hint(
        fmt::format("the daemon (pid {}) may be stuck: end it with `{}`, then `kiv daemon start`",
                    *pid, platform::force_end_command(*pid)));
  }
  return std::move(error).with_hint(
      "the daemon may be stuck: end its `kiv daemon run` process, then `kiv daemon start`");
}

std::expected<ipc::DaemonClient, ipc::ClientError> connect_daemon_raw(const ipc::HomeDir& home) {
  return ipc::connect_daemon(home, "kiv", std::string(base::program_version()),
                             {.deadline = after(kConnectLimit)});
}

CliError connect_error(const ipc::HomeDir& home, const ipc::ClientError& error) {
  // Only a timeout gets the stuck-daemon hint; every other kind goes through from_client_error.
  if (means_silent_daemon(error)) return silent_daemon_error(home, kConnectLimit);
  return from_client_error(error);
}

std::expected<ipc::DaemonClient, CliError> connect_daemon(const ipc::HomeDir& home) {
  auto client = connect_daemon_raw(home);
  if (!client) return std::unexpected(connect_error(home, client.error()));
  return std::move(*client);
}

std::expected<proto::Answer, CliError> call_daemon(ipc::DaemonClient& client, proto::Call request,
                                                   std::chrono::seconds limit) {
  // The deadline runs from the moment of the call, limit seconds ahead.
  auto answer = client.call(std::move(request), after(limit));
  if (answer) return std::move(*answer);
  // client.home() is used so the hint reads the pid file of the home this client is connected to.
  if (means_silent_daemon(answer.error()))
    return std::unexpected(silent_daemon_error(client.home(), limit));
  return std::unexpected(from_client_error(answer.error()));
}

bool means_no_daemon(const ipc::ClientError& error) {
  using Kind = ipc::ClientError::Kind;
  return error.kind == Kind::kNotRunning || error.kind == Kind::kClosed;
}

bool means_silent_daemon(const ipc::ClientError& error) {
  return error.kind == ipc::ClientError::Kind::kTimeout;
}

bool endpoint_answers(const ipc::HomeDir& home) {
  auto stream = platform::connect_local(ipc::daemon_endpoint(home));
  // A connection refused as busy still counts as something listening. The stream opened here is
  // dropped at once without a hello.
  return stream || stream.error().is(platform::OsErrorKind::kBusy);
}

std::expected<proto::DaemonStatusResponse, CliError> fetch_daemon_status(
    ipc::DaemonClient& client) {
  auto answer =
      call_daemon(client, proto::DaemonStatusRequest{.session_id = client.hello().session_id});
  if (!answer) return std::unexpected(answer.error());
  // Any other answer kind is reported as internal, with its debug form in the message.
  if (auto* status = std::get_if<proto::DaemonStatusResponse>(&*answer)) return std::move(*status);
  return std::unexpected(
      CliError(ErrorCode::kInternal, "unexpected answer " + proto::debug_string(*answer)));
}

}  // namespace kiv::cli
