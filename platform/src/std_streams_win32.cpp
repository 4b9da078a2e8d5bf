#include "platform/src/std_streams.hpp"

#include <algorithm>

#include "platform/src/console_win32.hpp"
#include "platform/src/handle_win32.hpp"
#include "platform/src/os_error_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

bool is_console(StdStream stream) { return is_console_handle(std_handle(stream)); }

std::optional<ConsoleSize> console_size(StdStream stream) {
  if (!is_console(stream)) return std::nullopt;
  HANDLE screen = std_handle(stream);
  OsHandle opened;
  if (stream == StdStream::kIn) {
    // The input side has no size: ask the screen of the same console.
    opened = adopt_handle(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!opened) return std::nullopt;
    screen = handle_of(opened);
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(screen, &info)) return std::nullopt;
  const int cols = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (cols <= 0 || rows <= 0) return std::nullopt;
  return ConsoleSize{static_cast<unsigned>(cols), static_cast<unsigned>(rows)};
}

std::expected<void, OsError> write_all(StdStream stream, std::string_view bytes) {
  const HANDLE handle = std_handle(stream);
  if (!is_console_handle(handle)) return write_all_to(handle, bytes);
  // A console takes UTF-16; its narrow code page is not UTF-8 everywhere.
  const std::wstring text = to_wide(bytes);
  std::wstring_view rest(text);
  while (!rest.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 14));
    DWORD written = 0;
    if (!::WriteConsoleW(handle, rest.data(), chunk, &written, nullptr)) {
      return std::unexpected(last_os_error("write"));
    }
    rest.remove_prefix(written);
  }
  return {};
}

}  // namespace kiv::platform
