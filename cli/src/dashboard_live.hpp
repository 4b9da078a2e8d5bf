#pragma once
// The interactive dashboard: the console taken over, redrawn ten times a second from a
// snapshot taken every second, until a quit key.

#include <stop_token>

#include "base/src/queue.hpp"
#include "cli/src/command_def.hpp"
#include "dashboard/src/state.hpp"
#include "ipc/src/home.hpp"

namespace kiv::cli {

/// Takes a snapshot of `home` once a second (the first at once) and sends each result,
/// waiting while the previous one has not been taken. Ends when the receiver is gone or
/// `stop` is requested, abandoning a snapshot in flight.
void dashboard_poller(std::stop_token stop, ipc::HomeDir home,
                      base::Sender<dashboard::DashboardUpdate> sender);

/// Runs the interactive dashboard until "q", Esc or Ctrl+C (0) or a failure (its error). The
/// console is given back as it was on every way out.
RunResult run_live_dashboard(const ipc::HomeDir& home, bool monochrome);

}  // namespace kiv::cli
