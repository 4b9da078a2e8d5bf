#include "platform/src/console_input.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

std::expected<std::size_t, OsError> read_waiting_input(std::span<char> into) {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  const int ready = retry_eintr([&] { return ::poll(&fd, 1, 0); });
  if (ready < 0) return std::unexpected(last_os_error("poll", "stdin"));
  if (ready == 0 || (fd.revents & (POLLIN | POLLHUP)) == 0) return 0;
  const ssize_t n = retry_eintr([&] { return ::read(STDIN_FILENO, into.data(), into.size()); });
  if (n >= 0) return static_cast<std::size_t>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
  return std::unexpected(last_os_error("read", "stdin"));
}

}  // namespace kiv::platform
