#pragma once
// The restart rules of a supervised process: limits with their defaults, the failure
// window and the back-off delay.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "proto/src/messages.hpp"

namespace kiv::supervisor {

/// The limits of one process with the defaults filled in.
struct RestartPolicy {
  std::uint32_t max_restarts = 5;           // failures allowed inside the window
  std::chrono::seconds restart_window{60};  // length of the window
  std::uint32_t memory_limit_mb = 0;        // 0: no memory limit

  /// The policy of `limits`: 0 (or no limits) means 5 restarts and a 60 s window.
  static RestartPolicy from(const std::optional<proto::ProcessLimits>& limits);
  bool operator==(const RestartPolicy&) const = default;
};

/// The instants of the failures that still fall inside the restart window, oldest first.
class FailureWindow {
 public:
  explicit FailureWindow(std::chrono::steady_clock::duration window) : window_(window) {}

  /// Records a failure at `now`, forgets the failures more than the window before it
  /// (one exactly the window before still counts) and returns how many remain.
  std::size_t record(std::chrono::steady_clock::time_point now);

 private:
  std::chrono::steady_clock::duration window_;
  std::deque<std::chrono::steady_clock::time_point> times_;
};

/// The longest back-off between two starts.
inline constexpr std::chrono::seconds kMaxBackoff{30};

/// The wait before the restart that follows the `failures`-th failure in the window:
/// base x 2^(failures - 1), the exponent capped at 16, the result at kMaxBackoff.
std::chrono::nanoseconds backoff_delay(std::chrono::nanoseconds base, std::size_t failures);

}  // namespace kiv::supervisor
