#include "platform/src/poll_posix.hpp"

#include <cerrno>
#include <climits>

#include "platform/src/os_error_posix.hpp"

namespace kiv::platform {

namespace {

/// Milliseconds from now to `deadline`, rounded up so a wait never ends early; -1 for none.
int timeout_ms(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

std::expected<int, OsError> poll_until(
    std::span<pollfd> fds, std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    const int rc = ::poll(fds.data(), fds.size(), timeout_ms(deadline));
    if (rc >= 0) {
      // A capped timeout can return before the deadline: keep waiting for the rest.
      if (rc == 0 && deadline && std::chrono::steady_clock::now() < *deadline) continue;
      return rc;
    }
    if (errno != EINTR) return std::unexpected(last_os_error("poll"));
  }
}

}  // namespace kiv::platform
