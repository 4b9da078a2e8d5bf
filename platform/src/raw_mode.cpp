#include "platform/src/raw_mode.hpp"

#include "platform/src/raw_mode_state.hpp"

namespace kiv::platform {

RawModeState g_raw_mode;

namespace {

// Back from the alternate screen (the cursor returns to where it was saved), then the screen
// modes a program in the terminal may have switched on and left behind: cursor shown,
// attributes off, mouse reports and bracketed paste off, cursor and keypad keys normal. The
// first step is skipped on the normal screen, where it would move the cursor home.
constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";
constexpr std::string_view kRestoreScreen =
    "\x1b[?1049l\x1b[0m\x1b[?25h\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[?2004l\x1b[?"
    "1l\x1b>";

}  // namespace

std::string_view screen_restore_bytes() {
  if (!g_raw_mode.reset_screen) return {};
  return g_raw_mode.alternate_screen ? kRestoreScreen : kRestoreScreen.substr(kLeaveAlternateScreen.size());
}

void RawModeGuard::set_alternate_screen(bool on) { g_raw_mode.alternate_screen = on; }

void RawModeGuard::restore() {
  if (!armed_) return;
  armed_ = false;
  put_console_back();
  remove_restore_handlers();
}

}  // namespace kiv::platform
