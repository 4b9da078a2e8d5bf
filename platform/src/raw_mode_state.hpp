#pragma once
// What a raw-mode guard shares, on every system, with the handlers that put the console back
// when the program ends by a signal, a console event or a crash.

#include <atomic>
#include <string_view>

namespace kiv::platform {

/// Plain globals, read from signal handlers: whether a restore is still owed, and what it
/// writes to the screen.
struct RawModeState {
  std::atomic<bool> owed{false};
  std::atomic<bool> alternate_screen{false};
  std::atomic<bool> reset_screen{true};
};
extern RawModeState g_raw_mode;

/// The bytes a restore writes to standard output: none when the guard leaves the screen
/// alone, else the screen reset, which leaves the alternate screen first when it is on.
/// Async-signal-safe.
std::string_view screen_restore_bytes();

/// Puts the console's modes back and writes screen_restore_bytes, once per enable (the first
/// caller takes the owed restore); each system's own. Async-signal-safe.
void put_console_back();

/// Takes down the handlers that enable set up; each system's own.
void remove_restore_handlers();

}  // namespace kiv::platform
