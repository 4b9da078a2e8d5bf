/*
 * Standard-input helpers for Windows. The console's event queue is looked through so that a read
 * happens only when a key press carrying a character is waiting. UTF-16 console text is read in a
 * count whose UTF-8 form fits the caller's buffer. A pipe is peeked before it is read, so the read
 * never blocks on an empty pipe.
 */
#include "platform/src/console_win32.hpp"

#include <algorithm>
#include <string>

#include "platform/src/os_error_win32.hpp"
#include "platform/src/wide_win32.hpp"

namespace kiv::platform {

HANDLE std_handle(StdStream stream) {
  switch (stream) {
    case StdStream::kIn: return ::GetStdHandle(STD_INPUT_HANDLE);
    case StdStream::kOut: return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case StdStream::kErr: return ::GetStdHandle(STD_ERROR_HANDLE);
  }
  // Reached only for a value outside the three enumerators.
  return nullptr;
}

bool is_console_handle(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// Events at the head of the queue that carry no typed character, such as releases, mouse or resize
// events, are read off and dropped until a text key press or an empty queue is found.
std::expected<bool, OsError> console_has_text(HANDLE input) {
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!::PeekConsoleInputW(input, &record, 1, &count))
      return std::unexpected(last_os_error("read", "stdin"));
    if (count == 0) return false;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
        record.Event.KeyEvent.uChar.UnicodeChar != 0) {
      return true;
    }
    if (!::ReadConsoleInputW(input, &record, 1, &count))
      return std::unexpected(last_os_error("read", "stdin"));
  }
}

std::expected<std::size_t, OsError> read_console_text(HANDLE input, std::span<char> into) {
  // A UTF-16 unit becomes at most 3 bytes, a surrogate pair 4.
  std::wstring units(std::max<std::size_t>(into.size() / 3, 1), L'\0');
  DWORD read = 0;
  if (!::ReadConsoleW(input, units.data(), static_cast<DWORD>(units.size()), &read, nullptr)) {
    return std::unexpected(last_os_error("read", "stdin"));
  }
  units.resize(read);
  // A pair cut in two by the count is completed, not turned into U+FFFD.
  if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) {
    wchar_t low = 0;
    DWORD more = 0;
    if (::ReadConsoleW(input, &low, 1, &more, nullptr) && more == 1) units += low;
  }
  const std::string text = from_wide(units);
  // Bytes of the converted text beyond the span are dropped.
  const std::size_t n = std::min(text.size(), into.size());
  std::copy_n(text.data(), n, into.data());
  return n;
}

std::expected<std::size_t, OsError> read_available(HANDLE input, std::span<char> into,
                                                   bool& ended) {
  ended = false;
  // One read is capped at 1 MiB (1 << 20), which also keeps the size within a DWORD.
  DWORD size = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1u << 20));
  if (::GetFileType(input) == FILE_TYPE_PIPE) {
    DWORD available = 0;
    if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
      // A pipe whose writer has closed reports ERROR_BROKEN_PIPE, which is taken as the end of
      // input.
      if (::GetLastError() == ERROR_BROKEN_PIPE) {
        ended = true;
        return 0;
      }
      return std::unexpected(last_os_error("read", "stdin"));
    }
    // An empty pipe gives 0 with ended false, so the caller sleeps and tries again.
    if (available == 0) return 0;
    // Asking for no more than is waiting keeps ReadFile from blocking on the pipe.
    size = std::min(size, available);
  }
  DWORD n = 0;
  if (!::ReadFile(input, into.data(), size, &n, nullptr)) {
    if (::GetLastError() == ERROR_BROKEN_PIPE) {
      ended = true;
      return 0;
    }
    return std::unexpected(last_os_error("read", "stdin"));
  }
  // For input that is not a pipe, a zero-byte read means the end.
  ended = n == 0;
  return n;
}

}  // namespace kiv::platform
