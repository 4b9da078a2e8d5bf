#include "cli/src/dashboard_screen.hpp"

#include <atomic>
#include <exception>
#include <mutex>

#include "dashboard/src/draw.hpp"
#include "dashboard/src/render.hpp"
#include "platform/src/clock.hpp"
#include "platform/src/std_streams.hpp"

namespace kiv::cli {
namespace {

constexpr std::string_view kEnterAlternate = "\x1b[?1049h";
constexpr std::string_view kLeaveAlternate = "\x1b[?1049l";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// Whether the console is on the dashboard's alternate screen; read by the terminate handler.
std::atomic<bool> g_screen_switched{false};
std::terminate_handler g_previous_terminate = nullptr;

void leave_screen() {
  if (!g_screen_switched.exchange(false)) return;
  (void)platform::write_all(platform::StdStream::kOut, kLeaveAlternate);
  (void)platform::write_all(platform::StdStream::kOut, kShowCursor);
}

[[noreturn]] void restore_then_terminate() {
  leave_screen();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

}  // namespace

std::expected<DashboardConsole, platform::OsError> DashboardConsole::enter() {
  auto raw = platform::RawModeGuard::enable();
  if (!raw) return std::unexpected(raw.error());
  DashboardConsole console(std::move(*raw));
  // Marked first: a switch cut short by a signal is still undone.
  g_screen_switched = true;
  console.raw_->set_alternate_screen(true);
  if (auto switched = platform::write_all(platform::StdStream::kOut, kEnterAlternate); !switched) {
    console.restore();
    return std::unexpected(switched.error());
  }
  return console;
}

void DashboardConsole::restore() {
  if (!raw_) return;
  leave_screen();
  raw_->set_alternate_screen(false);
  raw_->restore();
  raw_.reset();
}

void install_console_restore_on_terminate() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous_terminate = std::set_terminate(restore_then_terminate); });
}

std::expected<DashboardSurface, CliError> DashboardSurface::create() {
  if (!platform::console_size(platform::StdStream::kOut)) {
    return std::unexpected(CliError(ErrorCode::kInternal, "cannot read the console size"));
  }
  if (auto hidden = platform::write_all(platform::StdStream::kOut, kHideCursor); !hidden) {
    return std::unexpected(CliError::from_io_error(hidden.error()));
  }
  return DashboardSurface(dashboard::Grid(), true);
}

DashboardSurface::~DashboardSurface() {
  if (cursor_hidden_) (void)platform::write_all(platform::StdStream::kOut, kShowCursor);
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
  shown_ = std::move(next);
  return {};
}

}  // namespace kiv::cli
