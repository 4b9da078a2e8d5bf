/*
 * Owns the dashboard's drawing on the console. create checks that the console size can be read and
 * hides the cursor. Each draw renders the state into a fresh grid and writes only the difference
 * from the grid last shown. The destructor shows the cursor again only if this object still holds
 * that duty.
 */
#include "cli/src/dashboard_screen.hpp"

#include "console/src/vt.hpp"
#include "dashboard/src/draw.hpp"
#include "dashboard/src/render.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/std_streams.hpp"

namespace kiv::cli {

std::expected<DashboardSurface, CliError> DashboardSurface::create() {
  // Start-up fails here because there is no earlier size to fall back on yet.
  if (!platform::console_size(platform::StdStream::kOut)) {
    return std::unexpected(CliError(ErrorCode::kInternal, "cannot read the console size"));
  }
  if (auto hidden = platform::write_all(platform::StdStream::kOut, console::kHideCursor); !hidden) {
    return std::unexpected(CliError::from_io_error(hidden.error()));
  }
  // The shown frame starts as an empty grid, so the first draw differs everywhere and writes the
  // whole screen.
  return DashboardSurface(dashboard::Grid(), true);
}

DashboardSurface::~DashboardSurface() {
  // A moved-from surface has cursor_hidden_ cleared, so only one object shows the cursor again; a
  // failure to write is ignored.
  if (cursor_hidden_) (void)platform::write_all(platform::StdStream::kOut, console::kShowCursor);
}

std::expected<void, CliError> DashboardSurface::draw(const dashboard::DashboardState& state,
                                                     bool monochrome) {
  // A console whose size cannot be read for a moment keeps the last one.
  auto size = platform::console_size(platform::StdStream::kOut);
  dashboard::Grid next = size ? dashboard::Grid(size->cols, size->rows)
                              : dashboard::Grid(shown_.cols(), shown_.rows());
  dashboard::draw_dashboard(next, state, monochrome, platform::unix_time_ms());
  const std::string bytes = dashboard::render_diff(shown_, next);
  if (!bytes.empty()) {
    if (auto written = platform::write_all(platform::StdStream::kOut, bytes); !written) {
      return std::unexpected(CliError::from_io_error(written.error()));
    }
  }
  // Reached only after a successful write (or nothing to write). A failed write returns early and
  // keeps the old grid as the shown one.
  shown_ = std::move(next);
  return {};
}

}  // namespace kiv::cli
