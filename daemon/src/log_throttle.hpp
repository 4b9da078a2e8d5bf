#pragma once
// Keeps a log line that a fault repeats many times a second from flooding the log.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kiv::daemon {

/// Lets one kind of log line through at most once per period and counts the ones held back
/// in between, so that the line that does go out can say how many there were.
class LogThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LogThrottle(std::chrono::milliseconds period) : period_(period) {}

  /// None when the line is to be held back; otherwise how many were held back since the
  /// last one let through.
  std::optional<std::uint64_t> admit(Clock::time_point now = Clock::now());

 private:
  std::chrono::milliseconds period_;
  std::mutex mu_;
  std::optional<Clock::time_point> last_;  // guarded by mu_
  std::uint64_t held_back_ = 0;            // guarded by mu_
};

}  // namespace kiv::daemon
