#pragma once
// The console as the interactive dashboard holds it, and the surface it draws on.

#include <chrono>
#include <expected>
#include <optional>
#include <utility>

#include "cli/src/cli_error.hpp"
#include "dashboard/src/grid.hpp"
#include "dashboard/src/state.hpp"
#include "platform/src/os_error.hpp"
#include "platform/src/raw_mode.hpp"

namespace kiv::cli {

/// Raw mode and the alternate screen for as long as it lives; the console is given back on
/// every way out (restore, destruction while an exception unwinds, a fatal signal through the
/// raw-mode guard, std::terminate through install_console_restore_on_terminate).
class DashboardConsole {
 public:
  /// Raw mode on, then the alternate screen. A failure leaves the console as it was.
  static std::expected<DashboardConsole, platform::OsError> enter();
  DashboardConsole(DashboardConsole&& other) noexcept
      : raw_(std::exchange(other.raw_, std::nullopt)) {}
  DashboardConsole& operator=(DashboardConsole&&) = delete;
  ~DashboardConsole() { restore(); }

  /// Leaves the alternate screen, shows the cursor, then turns raw mode off; every step is
  /// tried whatever the others did. Later calls do nothing.
  void restore();

 private:
  explicit DashboardConsole(platform::RawModeGuard raw) : raw_(std::move(raw)) {}
  std::optional<platform::RawModeGuard> raw_;
};

/// Makes std::terminate leave the alternate screen and show the cursor while a
/// DashboardConsole holds the console, before the earlier handler runs (whose abort then
/// lets the raw-mode guard put the modes back). Installed once; stays for the process.
void install_console_restore_on_terminate();

/// The full-console drawing surface: hides the cursor while it lives and turns each frame
/// into the bytes that change the previous one.
class DashboardSurface {
 public:
  /// Reads the console size and hides the cursor.
  static std::expected<DashboardSurface, CliError> create();
  DashboardSurface(DashboardSurface&& other) noexcept
      : shown_(std::move(other.shown_)), cursor_hidden_(std::exchange(other.cursor_hidden_, false)) {}
  DashboardSurface& operator=(DashboardSurface&&) = delete;
  ~DashboardSurface();

  /// Draws `state` at the console's present size (a new size repaints it all).
  std::expected<void, CliError> draw(const dashboard::DashboardState& state, bool monochrome);

 private:
  DashboardSurface(dashboard::Grid shown, bool cursor_hidden)
      : shown_(std::move(shown)), cursor_hidden_(cursor_hidden) {}
  dashboard::Grid shown_;  // what the console shows now; empty before the first frame
  bool cursor_hidden_ = false;
};

}  // namespace kiv::cli
