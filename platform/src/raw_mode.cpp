/*
 * Platform-neutral half of raw mode: the state it shares with the signal path, the bytes a restore
 * writes and the guard's restore.
 */
#include "platform/src/raw_mode.hpp"

#include "platform/src/raw_mode_state.hpp"

namespace kiv::platform {

RawModeState g_raw_mode;

std::array<std::string_view, 2> screen_restore_bytes() {
  const auto& screen = g_raw_mode.screen;
  // The first entry is empty unless the console is on its alternate screen, and put_console_back
  // skips empty entries.
  return {g_raw_mode.alternate_screen ? screen.leave_alternate : std::string_view(), screen.reset};
}

void RawModeGuard::set_alternate_screen(bool on) { g_raw_mode.alternate_screen = on; }

void RawModeGuard::restore() {
  // armed_ is cleared first, so a second call, or the destructor of a moved-from guard, does
  // nothing.
  if (!armed_) return;
  armed_ = false;
  put_console_back();
  remove_restore_handlers();
}

}  // namespace kiv::platform
