#include "platform/src/std_streams.hpp"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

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

bool stream_is_file(StdStream stream, const std::string& path) {
  struct stat open_file {};
  struct stat named {};
  if (::fstat(static_cast<int>(stream), &open_file) != 0 || ::lstat(path.c_str(), &named) != 0) {
    return false;
  }
  return S_ISREG(named.st_mode) && open_file.st_dev == named.st_dev &&
         open_file.st_ino == named.st_ino;
}

std::expected<void, OsError> redirect_stream(StdStream stream, const OsHandle& file) {
  if (retry_eintr([&] { return ::dup2(fd_of(file), static_cast<int>(stream)); }) < 0) {
    return std::unexpected(last_os_error("redirect the output to a file"));
  }
  return {};
}

}  // namespace kiv::platform
