/*
 * Reads the chosen standard handle's console mode. When virtual-terminal processing is off, it
 * tries to turn it on and reports whether that worked.
 */
#include "platform/src/console_styles.hpp"

#include <windows.h>

namespace kiv::platform {

bool console_shows_styles(StdStream stream) {
  const DWORD which = stream == StdStream::kIn    ? STD_INPUT_HANDLE
                      : stream == StdStream::kOut ? STD_OUTPUT_HANDLE
                                                  : STD_ERROR_HANDLE;
  const HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  // A redirected handle fails GetConsoleMode, so output that is not a console gives false.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode))
    return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace kiv::platform
