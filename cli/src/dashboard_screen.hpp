#pragma once
// The surface the interactive dashboard draws on.

#include <expected>
#include <utility>

#include "cli/src/cli_error.hpp"
#include "dashboard/src/grid.hpp"
#include "dashboard/src/state.hpp"

namespace kiv::cli {

/// The full-console drawing surface: hides the cursor while it lives and turns each frame
/// into the bytes that change the previous one.
class DashboardSurface {
 public:
  /// Reads the console size and hides the cursor.
  static std::expected<DashboardSurface, CliError> create();
  DashboardSurface(DashboardSurface&& other) noexcept
      : shown_(std::move(other.shown_)),
        cursor_hidden_(std::exchange(other.cursor_hidden_, false)) {}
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
