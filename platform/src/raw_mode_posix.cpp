#include "platform/src/raw_mode.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string_view>

#include <termios.h>
#include <unistd.h>

#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {
namespace {

// Back from the alternate screen (the cursor returns to where it was saved), then the screen
// modes a program in the terminal may have switched on and left behind: cursor shown,
// attributes off, mouse reports and bracketed paste off, cursor and keypad keys normal. The
// first step is skipped on the normal screen, where it would move the cursor home.
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
constexpr std::string_view kRestoreScreen =
    "\x1b[?1049l\x1b[0m\x1b[?25h\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?2004l\x1b[?"
    "1l\x1b>";

constexpr std::array kFatalSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                      SIGBUS,  SIGFPE, SIGILL, SIGABRT};

// Shared with the signal handler, hence plain globals: the mode to go back to, whether it is
// still owed, and the dispositions the handler hands each signal back to.
termios g_saved{};
std::atomic<bool> g_owed{false};
std::atomic<bool> g_alternate_screen{false};
std::atomic<bool> g_reset_screen{true};
std::array<struct sigaction, kFatalSignals.size()> g_previous{};
std::array<bool, kFatalSignals.size()> g_installed{};

// Async-signal-safe: atomics, tcsetattr and write only.
void put_console_back() {
  if (!g_owed.exchange(false)) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  if (!g_reset_screen) return;
  const std::string_view restore =
      g_alternate_screen ? kRestoreScreen : kRestoreScreen.substr(kLeaveAlternateScreen.size());
  [[maybe_unused]] auto written = ::write(STDOUT_FILENO, restore.data(), restore.size());
}

void uninstall_handlers() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (g_installed[i]) ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

extern "C" void restore_then_reraise(int signal_number) {
  put_console_back();
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == signal_number) ::sigaction(signal_number, &g_previous[i], nullptr);
  }
  // Blocked while this handler runs; delivered with the earlier disposition when it returns.
  ::raise(signal_number);
}

void install_handlers() {
  struct sigaction action {};
  action.sa_handler = restore_then_reraise;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (::sigaction(kFatalSignals[i], nullptr, &g_previous[i]) != 0) continue;
    // A signal the process ignores (nohup, a background job) stays ignored.
    if (g_previous[i].sa_handler == SIG_IGN) continue;
    g_installed[i] = ::sigaction(kFatalSignals[i], &action, nullptr) == 0;
  }
}

}  // namespace

std::expected<RawModeGuard, OsError> RawModeGuard::enable(Screen on_restore) {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0)
    return std::unexpected(last_os_error("tcgetattr", "stdin"));
  g_saved = mode;
  g_alternate_screen = false;
  g_reset_screen = on_restore == Screen::kReset;
  ::cfmakeraw(&mode);
  g_owed = true;
  install_handlers();
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
    auto error = last_os_error("tcsetattr", "stdin");
    g_owed = false;
    uninstall_handlers();
    return std::unexpected(error);
  }
  return RawModeGuard();
}

void RawModeGuard::set_alternate_screen(bool on) { g_alternate_screen = on; }

void RawModeGuard::restore() {
  if (!armed_) return;
  armed_ = false;
  put_console_back();
  uninstall_handlers();
}

}  // namespace kiv::platform
