#include "platform/src/wakeup.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "platform/src/process_wait_posix.hpp"

namespace kiv::platform {

std::expected<Wakeup, OsError> Wakeup::create() {
  const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::unexpected(last_os_error("eventfd"));
  return Wakeup(Fd(fd));
}

void Wakeup::signal() const {
  const std::uint64_t one = 1;
  // EAGAIN means the counter is saturated: the flag is raised already.
  retry_eintr([&] { return ::write(fd_.get(), &one, sizeof one); });
}

void Wakeup::clear() const {
  std::uint64_t value = 0;
  // EAGAIN means the flag was not raised.
  retry_eintr([&] { return ::read(fd_.get(), &value, sizeof value); });
}

bool Wakeup::is_signaled() const {
  pollfd p{fd_.get(), POLLIN, 0};
  return retry_eintr([&] { return ::poll(&p, 1, 0); }) > 0;
}

std::expected<bool, OsError> Wakeup::wait_until(std::chrono::steady_clock::time_point deadline) const {
  pollfd p{fd_.get(), POLLIN, 0};
  auto ready = poll_until(std::span(&p, 1), deadline);
  if (!ready) return std::unexpected(ready.error());
  return *ready > 0;
}

}  // namespace kiv::platform
