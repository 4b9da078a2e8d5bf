/*
 * Backs Wakeup with a non-blocking eventfd. signal adds 1 to its counter, and clear reads the
 * counter back to 0. A wait sees the flag as the descriptor being readable, which lasts while the
 * counter is above 0.
 */
#include "platform/src/wakeup.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/src/fd_posix.hpp"
#include "platform/src/os_error_posix.hpp"
#include "platform/src/poll_posix.hpp"

namespace kiv::platform {

std::expected<Wakeup, OsError> Wakeup::create() {
  // Non-blocking, so clear on a lowered flag gets EAGAIN instead of blocking; close-on-exec keeps
  // the descriptor from children.
  OsHandle handle = adopt_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!handle) return std::unexpected(last_os_error("eventfd"));
  return Wakeup(std::move(handle));
}

void Wakeup::signal() const {
  const std::uint64_t one = 1;
  // EAGAIN means the counter is saturated: the flag is raised already.
  retry_eintr([&] { return ::write(fd_of(handle_), &one, sizeof one); });
}

void Wakeup::clear() const {
  std::uint64_t value = 0;
  // EAGAIN means the flag was not raised.
  retry_eintr([&] { return ::read(fd_of(handle_), &value, sizeof value); });
}

bool Wakeup::is_signaled() const {
  pollfd p{fd_of(handle_), POLLIN, 0};
  // A zero time-out only looks: poll gives 1 while the counter is above 0 and 0 when it is 0.
  return retry_eintr([&] { return ::poll(&p, 1, 0); }) > 0;
}

std::expected<bool, OsError> Wakeup::wait_until(
    std::chrono::steady_clock::time_point deadline) const {
  pollfd p{fd_of(handle_), POLLIN, 0};
  auto ready = poll_until(std::span(&p, 1), deadline);
  if (!ready) return std::unexpected(ready.error());
  // Nothing is read from the eventfd, so the counter and the raised flag stay as they were.
  return *ready > 0;
}

}  // namespace kiv::platform
