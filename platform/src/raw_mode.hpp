#pragma once
// RawModeGuard: the console on standard input in raw mode for as long as the guard is armed.

#include <expected>

#include "platform/src/os_error.hpp"

namespace kiv::platform {

/// Switches the console to raw mode (every key goes to the program as typed, no echo, no
/// line editing, no signal keys) and puts the saved mode back when restored or destroyed.
/// While armed, a fatal signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT, or a crash) puts the
/// console back before the signal takes its earlier course. One guard at a time per process.
class RawModeGuard {
 public:
  /// What restoring writes besides the modes: the screen reset (on standard output) suits a
  /// program that drew on the screen; a prompt that only read keys leaves the screen alone.
  enum class Screen { kReset, kLeave };

  static std::expected<RawModeGuard, OsError> enable(Screen on_restore = Screen::kReset);
  RawModeGuard(RawModeGuard&& other) noexcept : armed_(other.armed_) { other.armed_ = false; }
  RawModeGuard& operator=(RawModeGuard&&) = delete;
  ~RawModeGuard() { restore(); }

  /// Whether the console is on its alternate screen now: the restore then leaves it, so the
  /// user gets the screen and scrollback back that the program covered.
  void set_alternate_screen(bool on);

  /// Puts the console back (modes, the alternate screen and the screen modes a program may
  /// have left on); later calls do nothing. Errors are ignored: there is nothing better to do with
  /// them.
  void restore();

 private:
  RawModeGuard() = default;
  bool armed_ = true;
};

}  // namespace kiv::platform
