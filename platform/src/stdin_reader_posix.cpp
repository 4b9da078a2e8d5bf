/*
 * Waits with poll on standard input and the stop flag's descriptor together, so raising the flag
 * ends a blocked wait; stdin is read only after poll reports it ready.
 */
#include "platform/src/stdin_reader.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

std::expected<StdinReader, OsError> StdinReader::create() {
  auto stopped = Wakeup::create();
  if (!stopped) return std::unexpected(stopped.error());
  return StdinReader(std::move(*stopped));
}

std::expected<std::size_t, OsError> StdinReader::read(std::span<char> into) const {
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {fd_of(stopped_), POLLIN, 0}};
    if (retry_eintr([&] { return ::poll(fds, 2, -1); }) < 0)
      return std::unexpected(last_os_error("poll", "stdin"));
    // The stop flag is checked before stdin, so once stop was called every read gives 0, even
    // while input is waiting.
    if (fds[1].revents != 0) return 0;
    if (fds[0].revents == 0) continue;
    // revents also holds hang-up and error, which read then reports as 0 or as a failure.
    const ssize_t n = retry_eintr([&] { return ::read(STDIN_FILENO, into.data(), into.size()); });
    if (n >= 0) return static_cast<std::size_t>(n);
    // Someone else may have made stdin non-blocking: wait again.
    if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return std::unexpected(last_os_error("read", "stdin"));
  }
}

}  // namespace kiv::platform
