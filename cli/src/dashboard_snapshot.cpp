/*
 * Takes one dashboard snapshot over a fresh daemon connection: connect, read the session from the
 * hello, then ask for the status and then the terminal list, all against one deadline. A client
 * timeout becomes an "unavailable" error with a hint. Other client failures go through
 * from_client_error. An answer of the wrong type becomes an internal error.
 */
#include "cli/src/dashboard_snapshot.hpp"

#include "base/src/version.hpp"
#include "ipc/src/client.hpp"

namespace kiv::cli {
namespace {

CliError timed_out() {
  return CliError(ErrorCode::kUnavailable, "harness/cli: daemon did not answer in 2 seconds")
      .with_hint("check kiv daemon status");
}

CliError from_client(const ipc::ClientError& error) {
  // Only timeouts get this snapshot's own message; other failures keep the general mapping.
  if (error.kind == ipc::ClientError::Kind::kTimeout) return timed_out();
  return from_client_error(error);
}

}  // namespace

std::expected<dashboard::DashboardSnapshot, CliError> run_dashboard_snapshot(
    const ipc::HomeDir& home, std::stop_token stop) {
  // Connecting and both calls share this single deadline, so a slow status call leaves less time
  // for the terminal list.
  const auto deadline = std::chrono::steady_clock::now() + kSnapshotLimit;
  ipc::ConnectOptions options;
  options.deadline = deadline;
  options.stop = stop;
  auto client = ipc::connect_daemon(home, "kiv", std::string(base::program_version()), options);
  if (!client) return std::unexpected(from_client(client.error()));
  // A stop ends the call in flight: its connection is shut, the call fails at once.
  std::stop_callback on_stop(stop, [&client] { client->abandon(); });

  const std::string session = client->hello().session_id;
  auto status = client->call(proto::DaemonStatusRequest{.session_id = session}, deadline);
  if (!status) return std::unexpected(from_client(status.error()));
  // The call yields a variant of answers; anything other than the status response is treated as
  // unexpected.
  auto* status_answer = std::get_if<proto::DaemonStatusResponse>(&*status);
  if (status_answer == nullptr) {
    return std::unexpected(CliError(ErrorCode::kInternal, "harness/cli: unexpected daemon status"));
  }
  auto terms = client->call(proto::TermListRequest{.session_id = session}, deadline);
  if (!terms) return std::unexpected(from_client(terms.error()));
  auto* terms_answer = std::get_if<proto::TermListResponse>(&*terms);
  if (terms_answer == nullptr) {
    return std::unexpected(CliError(ErrorCode::kInternal, "harness/cli: unexpected terminal list"));
  }
  return dashboard::DashboardSnapshot{std::move(*status_answer), std::move(terms_answer->terms)};
}

}  // namespace kiv::cli
