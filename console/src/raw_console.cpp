#include "console/src/raw_console.hpp"

#include <cstdlib>
#include <exception>
#include <mutex>

#include "console/src/vt.hpp"
#include "platform/src/std_streams.hpp"

namespace kiv::console {
namespace {

std::terminate_handler g_previous_terminate = nullptr;

[[noreturn]] void restore_then_terminate() {
  platform::put_console_back();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// std::terminate gives the console back before the earlier handler runs: not every system
// turns the abort that follows into a signal the raw-mode guard catches. Installed once; it
// stays for the process, and does nothing while no console is raw.
void restore_on_terminate() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous_terminate = std::set_terminate(restore_then_terminate); });
}

}  // namespace

std::expected<RawConsole, platform::OsError> RawConsole::enable(Use use) {
  restore_on_terminate();
  platform::RawModeGuard::ScreenRestore restore;
  if (use == Use::kScreen) {
    restore = {.leave_alternate = kLeaveAlternateScreen, .reset = kResetScreenModes};
  }
  auto raw = platform::RawModeGuard::enable(restore);
  if (!raw) return std::unexpected(raw.error());
  return RawConsole(std::move(*raw));
}

std::expected<void, platform::OsError> RawConsole::enter_alternate_screen() {
  // Marked first: a switch cut short by a signal is still undone.
  raw_.set_alternate_screen(true);
  auto switched = platform::write_all(platform::StdStream::kOut, kEnterAlternateScreen);
  if (!switched) restore();
  return switched;
}

}  // namespace kiv::console
