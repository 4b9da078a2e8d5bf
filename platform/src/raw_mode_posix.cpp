#include "platform/src/raw_mode.hpp"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <string_view>

#include <termios.h>
#include <unistd.h>

#include "platform/src/os_error_posix.hpp"
#include "platform/src/raw_mode_state.hpp"

namespace kiv::platform {
namespace {

constexpr std::array kFatalSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV,
                                      SIGBUS,  SIGFPE, SIGILL, SIGABRT};

// Shared with the signal handler, hence plain globals: the mode to go back to and the
// dispositions the handler hands each signal back to.
termios g_saved{};
std::array<struct sigaction, kFatalSignals.size()> g_previous{};
std::array<bool, kFatalSignals.size()> g_installed{};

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

// Async-signal-safe: atomics, tcsetattr and write only.
void put_console_back() {
  if (!g_raw_mode.owed.exchange(false)) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  const std::string_view restore = screen_restore_bytes();
  [[maybe_unused]] auto written = ::write(STDOUT_FILENO, restore.data(), restore.size());
}

void remove_restore_handlers() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (g_installed[i]) ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

std::expected<RawModeGuard, OsError> RawModeGuard::enable(Screen on_restore) {
  termios mode{};
  if (::tcgetattr(STDIN_FILENO, &mode) != 0)
    return std::unexpected(last_os_error("tcgetattr", "stdin"));
  g_saved = mode;
  g_raw_mode.alternate_screen = false;
  g_raw_mode.reset_screen = on_restore == Screen::kReset;
  ::cfmakeraw(&mode);
  g_raw_mode.owed = true;
  install_handlers();
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
    auto error = last_os_error("tcsetattr", "stdin");
    g_raw_mode.owed = false;
    remove_restore_handlers();
    return std::unexpected(error);
  }
  return RawModeGuard();
}

}  // namespace kiv::platform
