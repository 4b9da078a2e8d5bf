#pragma once
// The command line's side of the daemon client: connect, call, say why not. Every wait for
// the daemon is bounded here, so that a stuck daemon cannot hang a command.

#include <chrono>
#include <expected>

#include "cli/src/cli_error.hpp"
#include "ipc/src/client.hpp"
#include "ipc/src/home.hpp"
#include "proto/src/messages.hpp"

namespace kiv::cli {

/// How long the command line waits for the daemon to take a connection and answer its hello.
inline constexpr std::chrono::seconds kConnectLimit{5};
/// How long it waits for the answer to one call whose work is quick in the daemon.
inline constexpr std::chrono::seconds kCallLimit{10};

/// "unavailable": the daemon of `home` did not answer in `waited`; the hint names its process
/// (from daemon.pid) and how to end it.
CliError silent_daemon_error(const ipc::HomeDir& home, std::chrono::seconds waited);

/// Connects to the daemon of `home` as the command line, waiting at most kConnectLimit;
/// never starts one.
std::expected<ipc::DaemonClient, ipc::ClientError> connect_daemon_raw(const ipc::HomeDir& home);

/// A failed connection to the daemon of `home` as the command line reports it: a daemon
/// that did not answer in kConnectLimit is "unavailable", with a hint for a stuck daemon.
CliError connect_error(const ipc::HomeDir& home, const ipc::ClientError& error);

/// connect_daemon_raw with its failure as connect_error gives it.
std::expected<ipc::DaemonClient, CliError> connect_daemon(const ipc::HomeDir& home);

/// Sends `request` and waits at most `limit` for its answer (an error answer is the daemon's
/// error). A daemon silent for that long is "unavailable", and the connection is shut.
std::expected<proto::Answer, CliError> call_daemon(ipc::DaemonClient& client, proto::Call request,
                                                   std::chrono::seconds limit = kCallLimit);

/// Whether a failed connection means that no daemon runs: nobody listens, there is no token
/// file (an orderly stop removes it), or the connection ended.
bool means_no_daemon(const ipc::ClientError& error);

/// Whether a failed connection or call means that a daemon took it but did not answer in time.
bool means_silent_daemon(const ipc::ClientError& error);

/// Whether something still listens at the daemon endpoint of `home` (no hello is made).
bool endpoint_answers(const ipc::HomeDir& home);

/// One daemon-status call.
std::expected<proto::DaemonStatusResponse, CliError> fetch_daemon_status(ipc::DaemonClient& client);

}  // namespace kiv::cli
