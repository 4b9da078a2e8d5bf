#pragma once
// One snapshot of the daemon for the dashboard: its status and its terminals, within 2 seconds.

#include <chrono>
#include <expected>
#include <stop_token>

#include "cli/src/cli_error.hpp"
#include "dashboard/src/state.hpp"
#include "ipc/src/home.hpp"

namespace kiv::cli {

/// How long one snapshot may take, connection included.
inline constexpr auto kSnapshotLimit = std::chrono::seconds(2);

/// Connects to the daemon of `home`, asks for its status and its terminal list, and hangs up.
/// Past kSnapshotLimit the connection is dropped and the result is "unavailable", "harness/cli:
/// daemon did not answer in 2 seconds". A stop request abandons the snapshot the same way.
std::expected<dashboard::DashboardSnapshot, CliError> run_dashboard_snapshot(
    const ipc::HomeDir& home, std::stop_token stop = {});

}  // namespace kiv::cli
