#pragma once
// The command line's side of the daemon client: connect, ask for the status, say why not.

#include <expected>

#include "cli/src/cli_error.hpp"
#include "ipc/src/client.hpp"
#include "ipc/src/home.hpp"
#include "proto/src/messages.hpp"

namespace kiv::cli {

/// Connects to the daemon of `home` as the command line; never starts one.
std::expected<ipc::DaemonClient, ipc::ClientError> connect_daemon_raw(const ipc::HomeDir& home);

/// connect_daemon_raw with its failure as a CliError.
std::expected<ipc::DaemonClient, CliError> connect_daemon(const ipc::HomeDir& home);

/// Whether a failed connection means that no daemon runs: nobody listens, there is no token
/// file (an orderly stop removes it), or the connection ended.
bool means_no_daemon(const ipc::ClientError& error);

/// Whether something still listens at the daemon endpoint of `home` (no hello is made).
bool endpoint_answers(const ipc::HomeDir& home);

/// One daemon-status call.
std::expected<proto::DaemonStatusResponse, CliError> fetch_daemon_status(ipc::DaemonClient& client);

}  // namespace kiv::cli
