/*
 * Runs the live dashboard as two threads joined by a one-slot queue. A poller thread takes a
 * daemon snapshot each second and sends it. The calling thread waits on the queue until the next
 * redraw tick, applies any update, reads at most one key per tick, and redraws after every wake.
 * Raw mode, the alternate screen and the hidden cursor belong to objects whose destructors give
 * them back when run_live_dashboard returns, by any path.
 */
#include "cli/src/dashboard_live.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cli/src/cli_error.hpp"
#include "cli/src/dashboard_screen.hpp"
#include "cli/src/dashboard_snapshot.hpp"
#include "console/src/key_reader.hpp"
#include "console/src/raw_console.hpp"
#include "dashboard/src/ticks.hpp"

namespace kiv::cli {
namespace {

using Clock = std::chrono::steady_clock;
// The redraw period is ten times shorter than the snapshot period, so keys are handled within a
// tenth of a second while data changes once a second.
constexpr auto kSnapshotPeriod = std::chrono::seconds(1);
constexpr auto kRedrawPeriod = std::chrono::milliseconds(100);

/// What a key does to the dashboard.
enum class KeyEffect { kNone, kQuit };

// Arrows and j/k scroll the state in place; q, Esc and Ctrl+C quit; every other key is ignored.
// Only quitting is reported back to the loop.
KeyEffect apply_key(dashboard::DashboardState& state, const console::Key& key) {
  using console::KeyKind;
  switch (key.kind) {
    case KeyKind::kUp: dashboard::scroll_up(state); return KeyEffect::kNone;
    case KeyKind::kDown: dashboard::scroll_down(state); return KeyEffect::kNone;
    case KeyKind::kEscape:
    case KeyKind::kCtrlC: return KeyEffect::kQuit;
    case KeyKind::kChar:
      if (key.ch == U'q') return KeyEffect::kQuit;
      if (key.ch == U'k') dashboard::scroll_up(state);
      if (key.ch == U'j') dashboard::scroll_down(state);
      return KeyEffect::kNone;
    case KeyKind::kEnter:
    case KeyKind::kBackspace:
    case KeyKind::kOther: return KeyEffect::kNone;
  }
  // Reached only for a kind value outside the listed enumerators.
  return KeyEffect::kNone;
}

/// Waits until `until` or a stop request; false on the stop.
bool wait_until(Clock::time_point until, std::stop_token stop) {
  // The mutex and condition variable exist only for an interruptible sleep. The predicate never
  // turns true, so the wait ends at the deadline or at a stop request, whichever comes first.
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  cv.wait_until(lock, stop, until, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace

void dashboard_poller(std::stop_token stop, ipc::HomeDir home,
                      base::Sender<dashboard::DashboardUpdate> sender) {
  auto due = Clock::now();
  // The first due time is now, so the first snapshot is taken at once.
  while (wait_until(due, stop)) {
    auto snapshot = run_dashboard_snapshot(home, stop);
    // A stop during the snapshot discards its result, even a successful one, instead of sending
    // it.
    if (stop.stop_requested()) return;
    dashboard::DashboardUpdate update =
        snapshot ? dashboard::DashboardUpdate(std::move(*snapshot))
                 : dashboard::DashboardUpdate(std::move(snapshot.error()));
    // The queue holds one update, so send blocks while the previous one is unread. It returns
    // false once the receiver is gone or stop is requested, and that ends the poller.
    if (!sender.send(std::move(update), stop)) return;
    // The next due time is derived from the previous due time, the one-second period and the
    // present time, not from when this snapshot finished.
    due = dashboard::next_tick(due, kSnapshotPeriod, Clock::now());
  }
}

RunResult run_live_dashboard(const ipc::HomeDir& home, bool monochrome) {
  auto raw = console::RawConsole::enable(console::RawConsole::Use::kScreen);
  if (!raw) return std::unexpected(CliError::from_io_error(raw.error()));
  if (auto entered = raw->enter_alternate_screen(); !entered)
    return std::unexpected(CliError::from_io_error(entered.error()));
  auto surface = DashboardSurface::create();
  if (!surface) return std::unexpected(surface.error());

  // Declared in the reverse of the order they end: state, poller (stopped and joined),
  // receiver, surface (cursor shown), raw console (screen and modes back).
  auto [sender, updates] = base::make_queue<dashboard::DashboardUpdate>(1);
  // The jthread passes its own stop token as the first argument. On scope exit it requests stop
  // and joins, and the stop also abandons a snapshot in flight through run_dashboard_snapshot's
  // stop callback.
  std::jthread poller(dashboard_poller, home, std::move(sender));
  dashboard::DashboardState state;
  console::KeyReader keys;

  auto due = Clock::now();
  for (;;) {
    // Waits for an update until the next redraw tick; a timeout error means the tick has come.
    auto update = updates.recv_until(due);
    if (update) {
      dashboard::apply_dashboard_update(state, std::move(*update));
    } else if (update.error() == base::RecvError::kClosed) {
      return std::unexpected(
          CliError(ErrorCode::kInternal, "harness/cli: dashboard sampler stopped"));
    } else {
      const auto now = Clock::now();
      // The tick is advanced before the key is handled, so the next wait follows the schedule and
      // not the time spent on this tick.
      due = dashboard::next_tick(due, kRedrawPeriod, now);
      // At most one key a tick, from the input already there (or the rest of an escape).
      auto key = keys.next(now);
      if (!key) return std::unexpected(CliError::from_io_error(key.error()));
      if (*key && apply_key(state, **key) == KeyEffect::kQuit) return 0;
      // Only redraw ticks advance this counter; updates do not.
      ++state.ticks;
    }
    // Every wake, whether an update or a tick, leads to a draw, so new data shows without waiting
    // for the next tick.
    if (auto drawn = surface->draw(state, monochrome); !drawn)
      return std::unexpected(drawn.error());
  }
}

}  // namespace kiv::cli
