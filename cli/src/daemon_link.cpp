#include "cli/src/daemon_link.hpp"

#include "base/src/version.hpp"
#include "cli/src/settings.hpp"
#include "platform/src/local_socket.hpp"
#include "proto/src/json_form.hpp"

namespace kiv::cli {

std::expected<ipc::DaemonClient, ipc::ClientError> connect_daemon_raw(const ipc::HomeDir& home) {
  return ipc::connect_daemon(home, "kiv", std::string(base::program_version()));
}

std::expected<ipc::DaemonClient, CliError> connect_daemon(const ipc::HomeDir& home) {
  auto client = connect_daemon_raw(home);
  if (!client) return std::unexpected(CliError::from_client_error(client.error()));
  return std::move(*client);
}

bool means_no_daemon(const ipc::ClientError& error) {
  using Kind = ipc::ClientError::Kind;
  return error.kind == Kind::kNotRunning || error.kind == Kind::kClosed;
}

bool endpoint_answers(const ipc::HomeDir& home) {
  auto stream = platform::connect_local(ipc::daemon_endpoint(home));
  return stream || stream.error().is(platform::OsErrorKind::kBusy);
}

std::expected<proto::DaemonStatusResponse, CliError> fetch_daemon_status(ipc::DaemonClient& client) {
  auto answer = client.call(proto::DaemonStatusRequest{.session_id = client.hello().session_id});
  if (!answer) return std::unexpected(CliError::from_client_error(answer.error()));
  if (auto* status = std::get_if<proto::DaemonStatusResponse>(&*answer)) return std::move(*status);
  return std::unexpected(
      CliError(ErrorCode::kInternal, "unexpected answer " + proto::debug_string(*answer)));
}

}  // namespace kiv::cli
