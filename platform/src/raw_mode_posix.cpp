/*
 * enable saves the terminal mode in a global, installs handlers for fatal signals that restore it
 * and then hand the signal back, and only then switches standard input to raw mode.
 * put_console_back restores the mode at most once per enable, guarded by the atomic owed flag.
 * That keeps the handler, a terminate handler and the guard's restore from repeating it.
 */
#include "platform/src/raw_mode.hpp"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string_view>

#include <termios.h>
#include <unistd.h>

#include "platform/src/os_error_posix.hpp"
#include "platform/src/raw_mode_state.hpp"
#include "platform/src/signal_handoff_posix.hpp"

namespace kiv::platform {
namespace {

// Shared with the signal handler, hence plain globals: the mode to go back to and the
// dispositions the handler hands each signal back to.
termios g_saved{};
SignalHandoff<9> g_raw_mode_handoff({SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE,
                                     SIGILL, SIGABRT});

extern "C" void restore_then_reraise(int signal_number) {
  put_console_back();
  g_raw_mode_handoff.hand_back(signal_number);
}

}  // namespace

// Async-signal-safe: atomics, tcsetattr and write only.
void put_console_back() {
  // exchange tests and clears the flag in one step, so only the first of any racing callers
  // restores.
  if (!g_raw_mode.owed.exchange(false)) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  for (const std::string_view bytes : screen_restore_bytes()) {
    if (bytes.empty()) continue;
    [[maybe_unused]] auto written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
  }
}

void remove_restore_handlers() { g_raw_mode_handoff.restore(); }

std::expected<RawModeGuard, OsError> RawModeGuard::enable(ScreenRestore on_restore) {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0)
    return std::unexpected(last_os_error("tcgetattr", "stdin"));
  g_saved = mode;
  g_raw_mode.alternate_screen = false;
  g_raw_mode.screen = on_restore;
  ::cfmakeraw(&mode);
  // owed is set and the handlers are installed before the switch, so a signal right after
  // tcsetattr still finds the saved mode to restore.
  g_raw_mode.owed = true;
  g_raw_mode_handoff.install(restore_then_reraise);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
    auto error = last_os_error("tcsetattr", "stdin");
    // The mode never changed, so the debt is cancelled before the handlers come down.
    g_raw_mode.owed = false;
    remove_restore_handlers();
    return std::unexpected(error);
  }
  return RawModeGuard();
}

}  // namespace kiv::platform
