#include "platform/src/raw_mode.hpp"

#include <windows.h>

#include <string_view>

#include "platform/src/console_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/raw_mode_state.hpp"

// A console's modes belong to the console, not to the process: a program that dies in raw
// mode leaves the console raw for the shell. The modes are therefore also put back from the
// console control handler (the window closing, Ctrl+Break) and for a crash, from the
// unhandled-exception filter.

namespace kiv::platform {
namespace {

DWORD g_saved_input = 0;
DWORD g_saved_output = 0;
bool g_output_is_console = false;
LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

BOOL WINAPI restore_on_control(DWORD) {
  put_console_back();
  return FALSE;  // the system's default handling goes on
}

LONG WINAPI restore_on_crash(EXCEPTION_POINTERS* exception) {
  put_console_back();
  return g_previous_filter != nullptr ? g_previous_filter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void put_console_back() {
  if (!g_raw_mode.owed.exchange(false)) return;
  ::SetConsoleMode(std_handle(StdStream::kIn), g_saved_input);
  if (!g_output_is_console) return;
  const HANDLE output = std_handle(StdStream::kOut);
  for (const std::string_view bytes : screen_restore_bytes()) {
    if (bytes.empty()) continue;
    DWORD written = 0;
    ::WriteConsoleA(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  ::SetConsoleMode(output, g_saved_output);
}

void remove_restore_handlers() {
  ::SetConsoleCtrlHandler(restore_on_control, FALSE);
  ::SetUnhandledExceptionFilter(g_previous_filter);
}

std::expected<RawModeGuard, OsError> RawModeGuard::enable(ScreenRestore on_restore) {
  const HANDLE input = std_handle(StdStream::kIn);
  DWORD input_mode = 0;
  if (!::GetConsoleMode(input, &input_mode))
    return std::unexpected(last_os_error("read the console mode", "stdin"));
  const HANDLE output = std_handle(StdStream::kOut);
  DWORD output_mode = 0;
  g_output_is_console = ::GetConsoleMode(output, &output_mode) != 0;
  g_saved_input = input_mode;
  g_saved_output = output_mode;
  g_raw_mode.alternate_screen = false;
  g_raw_mode.screen = on_restore;
  g_raw_mode.owed = true;
  // Keys as typed, as VT sequences; Ctrl+C is a byte like the others.
  const DWORD raw_input = (input_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                                            ENABLE_PROCESSED_INPUT)) |
                          ENABLE_VIRTUAL_TERMINAL_INPUT;
  if (!::SetConsoleMode(input, raw_input)) {
    auto error = last_os_error("set the console mode", "stdin");
    g_raw_mode.owed = false;
    return std::unexpected(error);
  }
  if (g_output_is_console) {
    ::SetConsoleMode(output,
                     output_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
  ::SetConsoleCtrlHandler(restore_on_control, TRUE);
  g_previous_filter = ::SetUnhandledExceptionFilter(restore_on_crash);
  return RawModeGuard();
}

}  // namespace kiv::platform
