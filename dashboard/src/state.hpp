#pragma once
// DashboardState: what the drawing loop knows of the daemon, and how each update changes it.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/src/error.hpp"
#include "proto/src/messages.hpp"

namespace kiv::dashboard {

/// Snapshots the sparkline keeps.
inline constexpr std::size_t kSampleCount = 60;

/// One look at the daemon: its status answer and its terminal list, in the answer's order.
struct DashboardSnapshot {
  proto::DaemonStatusResponse status;
  std::vector<proto::TermInfo> terms;
  bool operator==(const DashboardSnapshot&) const = default;
};

/// One message from the poller to the drawing loop: a snapshot, or why it failed (the screen
/// shows the error's message and hint).
using DashboardUpdate = std::variant<DashboardSnapshot, base::Error>;

/// What the drawing loop alone owns. At most one of `snapshot` and `error` is set: neither
/// while connecting, the snapshot while connected, the error while disconnected.
struct DashboardState {
  std::deque<std::uint64_t> samples;  // terminal counts of consecutive good snapshots, oldest first
  std::optional<DashboardSnapshot> snapshot;
  std::optional<base::Error> error;
  std::uint64_t scroll = 0;  // index of the first terminal row shown
  std::uint64_t ticks = 0;   // redraw ticks since the start; drives the spinner
};

/// Folds one update into the state: a snapshot adds a sample and keeps the scroll within the
/// new list; an error forgets the snapshot and the samples and scrolls back to the top.
void apply_dashboard_update(DashboardState& state, DashboardUpdate update);

/// Moves the table up one row, not past the first terminal.
void scroll_up(DashboardState& state);
/// Moves the table down one row, not past the last terminal.
void scroll_down(DashboardState& state);

}  // namespace kiv::dashboard
