/*
 * Answers this process's id and its executable path, and ends the process after flushing every
 * stdio stream.
 */
#include "platform/src/current_process.hpp"

#include <windows.h>

#include <cstdio>

#include "platform/src/os_error_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

ProcessId current_pid() { return static_cast<ProcessId>(::GetCurrentProcessId()); }

std::expected<std::string, OsError> current_executable() {
  // Long paths do not fit MAX_PATH: grow until the name fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::unexpected(last_os_error("find the running program"));
    // The call returns the full buffer size when it truncates, so only a count below the size
    // proves the whole name fit.
    if (n < buffer.size()) {
      buffer.resize(n);
      return from_wide(buffer);
    }
    // Doubling from MAX_PATH (260) goes 520, 1040, up to 33280; a name still cut at 32,768
    // characters or more is refused rather than grown further.
    if (buffer.size() >= 32'768) {
      return std::unexpected(
          os_error_from_win32(ERROR_FILENAME_EXCED_RANGE, "find the running program"));
    }
    buffer.resize(buffer.size() * 2);
  }
}

void end_process(int code) {
  std::fflush(nullptr);
  ::ExitProcess(static_cast<UINT>(code));
}

}  // namespace kiv::platform
