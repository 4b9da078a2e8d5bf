/*
 * Throttles one kind of log line.
 */
#include "daemon/src/log_throttle.hpp"

#include <utility>

namespace kiv::daemon {

std::optional<std::uint64_t> LogThrottle::admit(Clock::time_point now) {
  std::lock_guard lock(mu_);
  // The first call always passes.
  if (last_ && now - *last_ < period_) {
    ++held_back_;
    return std::nullopt;
  }
  last_ = now;
  // Hands back the held count and resets it to 0.
  return std::exchange(held_back_, 0);
}

}  // namespace kiv::daemon
