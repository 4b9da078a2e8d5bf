#include "platform/src/std_streams.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

std::expected<void, OsError> reserve_std_streams() {
  // A closed 0, 1 or 2 would be the number of the next descriptor opened. Each gets the null
  // device opened for the other direction, so that its own reads and writes still fail with
  // EBADF. Being standard streams, they are inherited by children (not close-on-exec): a child
  // is spared the same fault.
  constexpr int kOtherDirection[] = {O_WRONLY, O_RDONLY, O_RDONLY};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Every number below this one is open, so the null device lands on this one.
    if (retry_eintr([&] { return ::open("/dev/null", kOtherDirection[fd]); }) < 0) {
      return std::unexpected(last_os_error("open", "/dev/null"));
    }
  }
  return {};
}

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
