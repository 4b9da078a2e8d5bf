#pragma once
// RawModeGuard: the console on standard input in raw mode for as long as the guard is armed.

#include <expected>
#include <string_view>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// Switches the console to raw mode (every key goes to the program as typed, no echo, no
/// line editing, no signal keys) and puts the saved mode back when restored or destroyed.
/// While armed, a fatal signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT, or a crash) puts the
/// console back before the signal takes its earlier course. One guard at a time per process.
class RawModeGuard {
 public:
  /// What a restore writes to standard output once the modes are back: `leave_alternate`
  /// first while the console is on its alternate screen, then `reset`. The bytes must live as
  /// long as the program (string literals do): a fatal signal writes them too.
  struct ScreenRestore {
    std::string_view leave_alternate;
    std::string_view reset;
  };

  static std::expected<RawModeGuard, OsError> enable(ScreenRestore on_restore = {});
  RawModeGuard(RawModeGuard&& other) noexcept : armed_(other.armed_) { other.armed_ = false; }
  RawModeGuard& operator=(RawModeGuard&&) = delete;
  ~RawModeGuard() { restore(); }

  /// Whether the console is on its alternate screen now: the restore then leaves it, so the
  /// user gets the screen and scrollback back that the program covered.
  void set_alternate_screen(bool on);

  /// Puts the console back (modes, then the screen restore); later calls do nothing. Errors
  /// are ignored: there is nothing better to do with them.
  void restore();

 private:
  RawModeGuard() = default;
  bool armed_ = true;
};

/// Puts the console back now, as a fatal signal would, while a guard is armed; the guard's
/// own restore then does nothing more than take down its handlers. Async-signal-safe: for a
/// std::terminate handler, and the system's own handlers.
void put_console_back();

}  // namespace kiv::platform
