/*
 * POSIX read_input_until. poll_until waits on standard input, and then one read is made. No ready
 * descriptor means the deadline passed, and a zero-byte read means the input has ended.
 */
#include "platform/src/console_input.hpp"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"
#include "platform/src/poll_posix.hpp"

namespace kiv::platform {

std::expected<InputRead, OsError> read_input_until(
    std::span<char> into, std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    auto ready = poll_until({&fd, 1}, deadline);
    if (!ready) return std::unexpected(ready.error());
    // An empty InputRead, with no bytes and ended false, reports that the deadline passed.
    if (*ready == 0) return InputRead{};
    const ssize_t n = retry_eintr([&] { return ::read(STDIN_FILENO, into.data(), into.size()); });
    if (n > 0) return InputRead{.size = static_cast<std::size_t>(n)};
    if (n == 0) return InputRead{.ended = true};
    // Someone else may have made stdin non-blocking: wait again, within the same deadline.
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      return std::unexpected(last_os_error("read", "stdin"));
    // Without a deadline, EAGAIN loops back to a poll with no time limit.
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return InputRead{};
  }
}

}  // namespace kiv::platform
