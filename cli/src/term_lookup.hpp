#pragma once
// Finding terminals: the daemon's list, what the user typed resolved to one terminal, and the
// state word of the list's STATE column.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "cli/src/cli_error.hpp"
#include "ipc/src/client.hpp"
#include "proto/src/messages.hpp"

namespace kiv::cli {

/// Every terminal the daemon holds, ordered by creation time, then id.
std::expected<std::vector<proto::TermInfo>, CliError> fetch_terminal_list(
    ipc::DaemonClient& client);

/// The id of the terminal this process runs in (its KIV_TERM_ID), if any.
std::optional<std::string> own_terminal_id();

/// The terminal `reference` names: an exact id or title first, then a unique id prefix.
/// Without a reference: the newest running terminal, else the newest of all, leaving out the
/// terminal `own` that we run in unless it is the only one.
std::expected<proto::TermInfo, CliError> find_terminal(
    const std::vector<proto::TermInfo>& terms, const std::optional<std::string>& reference,
    const std::optional<std::string>& own = std::nullopt);

/// fetch_terminal_list, then find_terminal.
std::expected<proto::TermInfo, CliError> resolve_terminal(
    ipc::DaemonClient& client, const std::optional<std::string>& reference,
    const std::optional<std::string>& own = std::nullopt);

/// "exited N" dimmed, "attached ×N" green bold, "running" cyan bold, else "?".
std::string terminal_state_word(const proto::TermInfo& term);

}  // namespace kiv::cli
