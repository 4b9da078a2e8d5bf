#pragma once
// What a raw-mode guard shares, on every system, with the handlers that put the console back
// when the program ends by a signal, a console event or a crash.

#include <array>
#include <atomic>
#include <string_view>

#include "platform/src/raw_mode.hpp"

namespace kiv::platform {

/// Plain globals, read from signal handlers: whether a restore is still owed, and what it
/// writes to the screen.
struct RawModeState {
  std::atomic<bool> owed{false};
  std::atomic<bool> alternate_screen{false};
  RawModeGuard::ScreenRestore screen;  // set by enable before a restore can be owed
};
extern RawModeState g_raw_mode;

/// The bytes a restore writes to standard output, in this order (an empty one writes
/// nothing): leaving the alternate screen when the console is on it, then the reset.
/// Async-signal-safe.
std::array<std::string_view, 2> screen_restore_bytes();

/// Takes down the handlers that enable set up; each system's own.
void remove_restore_handlers();

}  // namespace kiv::platform
