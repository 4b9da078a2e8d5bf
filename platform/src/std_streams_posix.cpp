#include "platform/src/std_streams.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/src/fd_posix.hpp"

namespace kiv::platform {

bool is_console(StdStream stream) { return ::isatty(static_cast<int>(stream)) == 1; }

std::optional<ConsoleSize> console_size(StdStream stream) {
  winsize size{};
  if (::ioctl(static_cast<int>(stream), TIOCGWINSZ, &size) != 0) return std::nullopt;
  if (size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return ConsoleSize{size.ws_col, size.ws_row};
}

std::expected<void, OsError> write_all(StdStream stream, std::string_view bytes) {
  return write_all_to(static_cast<int>(stream), bytes);
}

}  // namespace kiv::platform
