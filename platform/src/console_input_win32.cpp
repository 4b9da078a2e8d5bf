#include "platform/src/console_input.hpp"

#include "platform/src/console_win32.hpp"

namespace kiv::platform {

std::expected<std::size_t, OsError> read_waiting_input(std::span<char> into) {
  const HANDLE input = std_handle(StdStream::kIn);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return 0;
  if (is_console_handle(input)) {
    auto has_text = console_has_text(input);
    if (!has_text) return std::unexpected(has_text.error());
    if (!*has_text) return 0;
    return read_console_text(input, into);
  }
  bool ended = false;
  return read_available(input, into, ended);
}

}  // namespace kiv::platform
